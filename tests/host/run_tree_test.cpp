/*
 * Checks the set-up of a run tree on disk: which folders are made below it, and which gallery its
 * ini file selects.
 */
#include "run_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

TEST(RunTree, CreatesTheDataFolders) {
  gallery_test::TempFolder tmp;
  tmp.write("data/public/db/gallery.ini", "[gallery]\npub_default=1\n");
  ASSERT_EQ(create_missing_folders(tmp.path()), 0);
  for (const char* gallery : {"public", "private"})
    for (const char* sub : {"db", "_upload", "_data", "temp"})
      EXPECT_TRUE(fs::is_directory(tmp.path() + "/data/" + gallery + "/" + sub))
          << gallery << "/" << sub;
  EXPECT_TRUE(fs::exists(tmp.path() + "/data/public/db/gallery.ini"));  // left alone
  struct stat st;
  ASSERT_EQ(stat((tmp.path() + "/data/private/_upload").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: the owner alone may enter.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(create_missing_folders(tmp.path()), 0);  // again: nothing to do
}

TEST(RunTree, FileInTheWayFails) {
  gallery_test::TempFolder tmp;
  // A plain file where a folder is needed cannot be replaced silently, so the call reports -1.
  tmp.write("data/private", "not a folder");
  EXPECT_EQ(create_missing_folders(tmp.path()), -1);
  EXPECT_EQ(create_missing_folders(""), -1);
}

TEST(RunTree, DefaultGalleryFromTheIniFile) {
  gallery_test::TempFolder tmp;
  // Without an ini file the answer is public. The later writes replace the file, so each call has
  // to read it again.
  EXPECT_EQ(default_gallery(tmp.path()), "public");
  tmp.write("data/public/db/gallery.ini", "[gallery]\r\npub_default=0\r\n");
  EXPECT_EQ(default_gallery(tmp.path()), "private");
  tmp.write("data/public/db/gallery.ini", "[gallery]\npub_default=1\n");
  EXPECT_EQ(default_gallery(tmp.path()), "public");
}

}  // namespace
}  // namespace gallery::host
