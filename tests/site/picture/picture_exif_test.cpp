// The EXIF text and the rotation of the picture page on the shared test
// media: through the library's exports in the public gallery, and on
// enciphered files in the private gallery.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <string>

#include "base/utf8_codec.h"
#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "media/image_metadata.h"
#include "media/outside_media.h"
#include "site/picture/picture_viewer.h"
#include "support/listing_library.h"
#include "support/reply_fields.h"
#include "support/test_media_fixture.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

// The rotate attribute of an item of a viewer list.
std::string rotate_of(const std::string& list, int64_t id) {
  const size_t at = list.find("id=\"box_" + std::to_string(id) + "\"");
  if (at == std::string::npos) return "<none>";
  const size_t rotate = list.find("rotate=\"", at);
  return list.substr(rotate + 8, list.find('"', rotate + 8) - rotate - 8);
}

std::string expected_rotation(int orientation) {
  return orientation == 6 ? "90" : orientation == 8 ? "-90" : orientation == 3 ? "180" : "0";
}

TEST(PictureExifTest, ExifTextAndRotationOfTheSharedMedia) {
  LoadedLibrary lib;
  ASSERT_TRUE(lib.loaded()) << lib.error();
  TestGallery media;
  std::string error;
  ASSERT_EQ(fill_loaded_library(lib, &media, &error), 0) << error;
  const std::string base = std::string(kPublicUrl);

  // A listing of every imported image is the current list.
  std::string ids;
  for (const MediaItem& item : media.items) {
    if (!item.imported) continue;
    if (!ids.empty()) ids += ",";
    ids += std::to_string(item.id);
  }
  ASSERT_EQ(lib.get(base + "/index.html?list=" + ids).result, 0);

  // Switched on, the details carry the camera make.
  const LoadedLibrary::Reply on = lib.get(base + "/picture.html?act=metadata&idx=0");
  ASSERT_EQ(on.type, "text/plain; charset=utf-8");
  const std::string list = lib.get(base + "/picture.html?act=get_page").body;
  int checked = 0;
  for (const MediaItem& item : media.items) {
    if (!item.imported) continue;
    SCOPED_TRACE(item.key);
    const std::string detail = detail_of(
        lib.get(base + "/picture.html?act=get_data&cbox=1&picid=" + std::to_string(item.id)).body);
    ASSERT_NE(detail, "<none>");
    if (!item.make.empty() && (item.kind == MediaKind::kJpeg)) {
      EXPECT_EQ(detail.substr(detail.size() - item.make.size() - 7), ", Make:" + item.make)
          << detail;
      ++checked;
    } else {
      // No maker tag (GPS or orientation alone, no EXIF, PNG, clips): no text.
      EXPECT_EQ(detail.find("Make:"), std::string::npos) << detail;
    }
    if (item.kind == MediaKind::kJpeg || item.kind == MediaKind::kGreyJpeg ||
        item.kind == MediaKind::kPng) {
      EXPECT_EQ(rotate_of(list, item.id), expected_rotation(item.orientation));
    }
  }
  EXPECT_GE(checked, 5);

  // Switched off, the same image has no EXIF part.
  const LoadedLibrary::Reply off = lib.get(base + "/picture.html?act=metadata&idx=0");
  EXPECT_EQ(detail_of(off.body).find("Make:"), std::string::npos);
  const MediaItem* kestrel = media.item("jpeg_orientation_1");
  ASSERT_NE(kestrel, nullptr);
  EXPECT_EQ(detail_of(lib.get(base + "/picture.html?act=get_data&cbox=1&picid=" +
                              std::to_string(kestrel->id))
                          .body)
                .find("Make:"),
            std::string::npos);
}

// The private gallery keeps its media enciphered: the EXIF text is read from
// the .krf file, and the viewer's addresses lead to the private gallery.
class PrivatePictureTest : public TestMediaFixture {
 protected:
  void TearDown() override {
    gallery::gallery_state().forget_file_key();
    TestMediaFixture::TearDown();
  }
};

TEST_F(PrivatePictureTest, ExifTextOfAnEncipheredFile) {
  gallery::GalleryState& state = gallery::gallery_state();
  const MediaItem& kestrel = item("jpeg_orientation_6");
  const MediaItem& plain = item("jpeg_orientation_2");
  state.gallery = "private";
  state.user = "ann";
  state.file_key = "key-of-ann";
  ASSERT_EQ(gallery::file_cipher().rekey_file_cipher(), gallery::FileCipherResult::kFileCipherOk);
  fs::create_directories(root_ + "/data/private/temp");
  for (const MediaItem* source : {&kestrel, &plain}) {
    const std::string stored = root_ + "/data/private" + source->path;
    fs::create_directories(fs::path(stored).parent_path());
    ASSERT_EQ(gallery::file_cipher().encrypt_file(gallery::utf8_to_wide(source->stored_file),
                                                  gallery::utf8_to_wide(stored + ".krf")),
              gallery::FileCipherResult::kFileCipherOk);
    ASSERT_FALSE(fs::exists(stored));
  }
  EXPECT_EQ(gallery::exif_summary_html(kestrel.path), "Make:" + kestrel.make);
  EXPECT_EQ(gallery::exif_summary_html(plain.path), "");
  // Nothing deciphered stays on the disk.
  EXPECT_TRUE(fs::is_empty(root_ + "/data/private/temp"));
  for (const MediaItem* source : {&kestrel, &plain})
    EXPECT_FALSE(fs::exists(root_ + "/data/private" + source->path));

  // Another user's key reads nothing.
  state.file_key = "key-of-bob";
  ASSERT_EQ(gallery::file_cipher().rekey_file_cipher(), gallery::FileCipherResult::kFileCipherOk);
  EXPECT_EQ(gallery::exif_summary_html(kestrel.path), "");

  // The viewer's items name the private gallery's addresses.
  gallery::IndexQuery query;
  query.list = std::to_string(kestrel.id);
  state.result_query = query;
  state.clear_search_cache();
  std::string list;
  gallery::render_viewer_items(0, 0, &list);
  EXPECT_NE(list.find("data-original-url=\"private/_upload/"), std::string::npos) << list;
  EXPECT_NE(list.find("data-src=\"private/_data/"), std::string::npos) << list;
  state.result_query = gallery::IndexQuery();
}

}  // namespace
}  // namespace gallery_test
