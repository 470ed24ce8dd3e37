/*
 * Opens the gallery library at run time through GalleryLibrary, with paths that must fail and with
 * the built library at GALLERY_LIBRARY_PATH.
 */
#include "gallery_library.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace gallery::host {
namespace {

TEST(GalleryLibrary, LoadsOnlyByAbsolutePath) {
  GalleryLibrary library;
  std::string error;
  EXPECT_EQ(library.open("libgallery.so", &error), -1);
  EXPECT_NE(error.find("not absolute"), std::string::npos);
  gallery_test::TempFolder tmp;
  // Cleared before each attempt, so that an earlier message cannot satisfy the check.
  error.clear();
  EXPECT_EQ(library.open(tmp.path() + "/libgallery.so", &error), -1);
  EXPECT_FALSE(error.empty());
  error.clear();
  // This path is absolute and the file exists, so the failure comes from its content.
  std::string not_a_library = tmp.write("fake.so", "not an ELF file");
  EXPECT_EQ(library.open(not_a_library, &error), -1);
  EXPECT_FALSE(error.empty());
}

TEST(GalleryLibrary, BindsTheBuiltLibrary) {
  GalleryLibrary library;
  std::string error;
  ASSERT_EQ(library.open(GALLERY_LIBRARY_PATH, &error), 0) << error;
  // The same object must be able to open again after a close.
  library.close();
  ASSERT_EQ(library.open(GALLERY_LIBRARY_PATH, &error), 0) << error;  // and again
}

// Like every switch, a name of no gallery reports 0 (and changes nothing).
TEST(GalleryLibrary, OtherGalleryNamesAnswerZero) {
  GalleryLibrary library;
  std::string error;
  ASSERT_EQ(library.open(GALLERY_LIBRARY_PATH, &error), 0) << error;
  // Names are neither case-folded nor resolved as paths: "private/../public" does not select
  // public.
  for (const char* name : {"x", "", "PUBLIC", "../../etc", "private/../public"})
    EXPECT_EQ(library.select_gallery(name), 0) << name;
}

}  // namespace
}  // namespace gallery::host
