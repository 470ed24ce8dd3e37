/*
 * Checks how a cover picture gets from a posted data URL, or from the image file itself, to the
 * gallery's _data tree. A small encoder builds the posted text, so the decoder is tested first on
 * its own and then through the page dispatcher. Posted covers are checked by the reply, the image
 * row and the stored bytes together. Generated covers come from direct calls with a hand-made
 * record and are decoded again to check size and corners. In the private gallery the same steps
 * must leave enciphered .krf files only.
 */
#include "admin/import/cover_images.h"

#include <gtest/gtest.h>

#include "admin/import/import_fixture.h"

namespace gallery_test {
namespace {

std::string base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Takes whole groups of three bytes and leaves zero, one or two for the branches below. Writing
  // i + 2 < size avoids the unsigned wrap that size - 2 would give for short input. "Man" is
  // 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to uint8_t matter where char is signed: a byte such as 0xFF would otherwise be
    // extended with ones and spoil the other bytes of the group.
    const uint32_t g = static_cast<uint8_t>(bytes[i]) << 16 |
                       static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out += kAlphabet[(g >> s) & 63];
  }
  // One byte left fills two characters, the second padded with four zero bits: "M" gives "TQ==".
  if (i + 1 == bytes.size()) {
    const uint32_t g = static_cast<uint8_t>(bytes[i]) << 16;
    out += kAlphabet[(g >> 18) & 63];
    out += kAlphabet[(g >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left fill three characters, the last padded with two zero bits: "Ma" gives "TWE=".
    const uint32_t g = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1])
                                                                  << 8;
    for (int s : {18, 12, 6}) out += kAlphabet[(g >> s) & 63];
    out += "=";
  }
  return out;
}

std::string decode(const std::string& text) {
  // The 0xAA filling makes the check for a closing zero meaningful, since a zero can then only
  // come from the decoder. The extra byte leaves room for that zero even when the text is empty.
  std::vector<unsigned char> out(text.size() + 1, 0xAA);
  const int n = gallery::base64_decode(text, out.data(), out.size());
  if (n < 0) return "<too long>";
  EXPECT_EQ(out[static_cast<size_t>(n)], 0);  // followed by a zero byte
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

TEST(Base64DecodeTest, GroupsPaddingAndSkippedCharacters) {
  EXPECT_EQ(decode("TWFu"), "Man");
  EXPECT_EQ(decode("TWE="), "Ma");
  EXPECT_EQ(decode("TWE"), "Ma");         // no padding: the last bytes still count
  EXPECT_EQ(decode("TQ=="), "M");         // exactly one byte from the last group
  EXPECT_EQ(decode(",TW\r\nFu"), "Man");  // comma, line break skipped
  EXPECT_EQ(decode(""), "");
  // The explicit length keeps the leading zero byte, at which a plain C string would end. The 13
  // bytes also leave one over after four groups, so the padded end is covered as well.
  const std::string all = std::string("\x00\x01\xFE\xFF", 4) + "any bytes";
  EXPECT_EQ(decode(base64(all)), all);
  unsigned char small[3];
  EXPECT_EQ(gallery::base64_decode("TWFu", small, sizeof small), -1);  // 3 bytes + zero
}

class CoverImagesTest : public ImportFixture {
 protected:
  void SetUp() override {
    ImportFixture::SetUp();
    // Folders are made for both galleries because some tests switch to the private one after this
    // setup.
    for (const char* gallery : {"public", "private"}) {
      fs::create_directories(root_ / "data" / gallery / "_upload/f");
      fs::create_directories(root_ / "data" / gallery / "_data/f");
    }
    // The stored sizes differ from those of the posted pictures, so a row that was updated, or
    // wrongly updated, can be told apart.
    add_image({.id = 1, .path = "/_upload/f/a.jpg", .width = 4000, .height = 3000});
    add_image({.id = 2, .path = "/_upload/f/v.mp4", .ext = "mp4", .width = 640, .height = 360});
    link_album(1, 1);
    link_album(2, 1);
  }

  // Sends the body as it is, without form encoding. The dispatcher's return value is not checked
  // here, so callers judge by the reply, which stays empty if the handler writes nothing.
  gallery::PageReply post_cover(const std::string& query, const std::string& body) {
    gallery::PageRequest request;
    request.path = "/lgc_edit_coi.html";
    request.query = query;
    request.body = body;
    gallery::PageReply reply;
    gallery::dispatch_post(request, &reply);
    return reply;
  }

  static std::string png_url(const std::string& png) {
    // This prefix is 22 characters long, comma included; the JPEG one has 23.
    return "data:image/png;base64," + base64(png);
  }

  // The cover's name keeps the media file's own extension, as in "a.jpg_coi.png". For the private
  // gallery callers add ".krf".
  fs::path data_file(const std::string& gallery, const std::string& name) {
    return root_ / "data" / gallery / "_data/f" / name;
  }
};

TEST_F(CoverImagesTest, PostedCoverOfAnImageUpdatesTheRow) {
  gallery::PageReply reply = post_cover("id=1", png_url(quadrant_image(640, 480)));
  EXPECT_EQ(reply.body, "/_data/f/a.jpg_coi.png");
  EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
  // The row takes the size of the posted picture, 640x480 in place of 4000x3000, along with
  // rotation 1 and the cover's path.
  EXPECT_EQ(value("select width || 'x' || height || ' ' || rotation || ' ' || coi"
                  " from _images where id = 1"),
            "640x480 1 /_data/f/a.jpg_coi.png");
  // The posted bytes are stored unchanged, not compressed again.
  EXPECT_EQ(read_file(data_file("public", "a.jpg_coi.png")), quadrant_image(640, 480));
}

TEST_F(CoverImagesTest, PostedCoverOfAVideoOnlyWritesTheFile) {
  // In SQL, joining text with NULL gives NULL, so without ifnull an unset coi would hide the width
  // and height from the comparison.
  const std::string before =
      value("select width || 'x' || height || ifnull(coi, '') from _images where id = 2");
  EXPECT_EQ(post_cover("id=2&mp4=1", png_url(quadrant_image(64, 36))).body, "ok");
  EXPECT_EQ(value("select width || 'x' || height || ifnull(coi, '') from _images where id = 2"),
            before);
  EXPECT_TRUE(fs::exists(data_file("public", "v.mp4_coi.png")));
}

// The JPEG data URL's prefix is one character longer: its comma is skipped.
TEST_F(CoverImagesTest, JpegDataUrlIsTakenToo) {
  const std::string jpeg = quadrant_jpeg(320, 200);
  EXPECT_EQ(post_cover("id=1", "data:image/jpeg;base64," + base64(jpeg)).body,
            "/_data/f/a.jpg_coi.png");
  // The name ends in .png even though the content is the posted JPEG.
  EXPECT_EQ(read_file(data_file("public", "a.jpg_coi.png")), jpeg);
}

// A body that is no picture, an unknown id or a short body change nothing:
// the earlier cover stays as it was.
TEST_F(CoverImagesTest, BadPostsKeepTheEarlierCover) {
  write_file(data_file("public", "a.jpg_coi.png"), "earlier cover");
  const std::vector<std::string> rows_before = rows("select * from _images order by id");
  EXPECT_EQ(post_cover("id=1", "data:image/png;base64," + base64("not a picture")).body, "error");
  EXPECT_EQ(post_cover("id=9", png_url(quadrant_image(8, 8))).body, "error");
  EXPECT_EQ(post_cover("id=", png_url(quadrant_image(8, 8))).body, "error");
  EXPECT_EQ(post_cover("id=1,2", png_url(quadrant_image(8, 8))).body, "error");
  // At 21 characters this body is one short of the PNG prefix. It gets an empty reply without a
  // content type, unlike the other bad posts, which get "error".
  gallery::PageReply short_body = post_cover("id=1", "data:image/png;base64");
  EXPECT_EQ(short_body.body, "");
  EXPECT_EQ(short_body.content_type, "");
  EXPECT_EQ(read_file(data_file("public", "a.jpg_coi.png")), "earlier cover");
  EXPECT_EQ(rows("select * from _images order by id"), rows_before);
  // This is where a cover would land if an empty stored path were joined between the gallery
  // folder and the "_coi.png" suffix.
  EXPECT_FALSE(fs::exists(root_ / "data/public_coi.png"));
}

TEST_F(CoverImagesTest, PrivateCoversAreEncipheredForImagesAndVideos) {
  enter_gallery("private");
  add_image({.id = 3, .path = "/_upload/f/p.jpg"});
  add_image({.id = 4, .path = "/_upload/f/w.mp4", .ext = "mp4"});
  const std::string png = quadrant_image(64, 48);
  // The reply gives the path without ".krf", although only the enciphered file exists on disk.
  EXPECT_EQ(post_cover("id=3", png_url(png)).body, "/_data/f/p.jpg_coi.png");
  EXPECT_EQ(post_cover("id=4&mp4=1", png_url(png)).body, "ok");
  for (const char* name : {"p.jpg_coi.png", "w.mp4_coi.png"}) {
    EXPECT_FALSE(fs::exists(data_file("private", name))) << name;
    EXPECT_EQ(decipher(data_file("private", std::string(name) + ".krf")), png) << name;
  }
}

// Covers made from the image: a JPEG by the decoder's shrink, other formats
// fitted into 1280 × 960.
TEST_F(CoverImagesTest, CoverMadeFromTheImage) {
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
    int cover_width, cover_height;
  };
  // JPEG sizes are the full, half or quarter size, so 1366 x 768 stays whole although it is wider
  // than 1280. The PNG of 2000 x 1500 is scaled by 0.64 to 1280 x 960, and the small one is not
  // enlarged.
  const Case cases[] = {
      {"half.jpg", quadrant_jpeg(2000, 1500), 2000, 1500, 1000, 750},
      {"kept.jpg", quadrant_jpeg(1366, 768), 1366, 768, 1366, 768},
      {"quarter.jpg", quadrant_jpeg(3000, 2000), 3000, 2000, 750, 500},
      {"fit.png", quadrant_image(2000, 1500), 2000, 1500, 1280, 960},
      {"small.png", quadrant_image(1000, 500), 1000, 500, 1000, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path media = root_ / "data/public/_upload/f" / c.name;
    write_file(media, c.bytes);
    gallery::ImageRecord record;
    record.id = "1";
    record.width = c.width;
    record.height = c.height;
    record.rotation = 1;
    EXPECT_EQ(gallery::make_cover_thumbnail(media.string(), record), 0);
    // Covers made from PNG sources are decoded as JPEG too, whatever their file name says.
    Decoded cover = decode_jpeg(read_file(data_file("public", std::string(c.name) + "_coi.png")));
    EXPECT_EQ(cover.width, c.cover_width);
    EXPECT_EQ(cover.height, c.cover_height);
    EXPECT_EQ(cover.corners(), "RGBW");
  }
}

TEST_F(CoverImagesTest, CoverOfAPrivateImageIsMadeInMemory) {
  enter_gallery("private");
  std::string krf;
  // The sample is stored as 800 x 600 with orientation 6, a quarter turn, so upright it measures
  // 600 x 800, as the record below says. The cover must come out 600 wide with its corners in
  // upright order.
  ASSERT_EQ(gallery::file_cipher().encrypt_bytes(quadrant_jpeg(800, 600, {.orientation = 6}), &krf),
            gallery::FileCipherResult::kFileCipherOk);
  const fs::path media = root_ / "data/private/_upload/f/s.jpg";
  write_file(fs::path(media.string() + ".krf"), krf);
  gallery::ImageRecord record;
  record.id = "5";
  record.width = 600;
  record.height = 800;
  record.rotation = 6;
  // The path is passed without ".krf" although only the enciphered file was written, so the
  // function has to find that one itself.
  EXPECT_EQ(gallery::make_cover_thumbnail(media.string(), record), 0);
  Decoded cover = decode_jpeg(decipher(data_file("private", "s.jpg_coi.png.krf")));
  EXPECT_EQ(cover.width, 600);
  EXPECT_EQ(cover.corners(), "RGBW");
  // No plain file may remain anywhere in the private gallery, neither a cover nor a working copy.
  // The substr call relies on names of at least four characters.
  for (const std::string& file : files_of("private")) {
    EXPECT_EQ(file.substr(file.size() - 4), ".krf") << file;
  }
  // Unreadable sources give no cover.
  EXPECT_NE(
      gallery::make_cover_thumbnail((root_ / "data/private/_upload/f/none.jpg").string(), record),
      0);
}

}  // namespace
}  // namespace gallery_test
