/*
 * Tests the check that reads an image's stated size from its header bytes and decides, without
 * decoding, whether the file is worth passing on. The helpers build small JPEG, GIF, BMP and PNG
 * files, or pad and cut them to an exact length. The tables then compare the verdict together with
 * the stated size, since the size has to be reported for refused files too. One table probes the
 * least amount of coded data at its boundary, the other the pixel limit and files cut at various
 * places.
 */
#include "media/image_header.h"

#include <gtest/gtest.h>

#include <string>

#include "media/hostile_media.h"

namespace gallery_test {
namespace {

using gallery::ImageHeaderVerdict;

// A GIF of width × height with one image, as a painter writes it.
std::string small_gif(uint32_t width, uint32_t height) {
  // The flag byte 0x80 announces a colour table of two entries, so the six bytes appended next
  // must follow directly.
  std::string gif = "GIF89a" + little(width, 2) + little(height, 2) + std::string("\x80\0\0", 3);
  gif += std::string("\0\0\0\xFF\xFF\xFF", 6);                // two colours
  gif += std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);  // a control extension
  gif += "\x2C" + little(0, 2) + little(0, 2) + little(width, 2) + little(height, 2) +
         std::string(1, '\0');
  gif += std::string("\x02\x02\x44\x01\x00\x3B", 6);
  return gif;
}

std::string small_bmp(uint32_t width, uint32_t height) {
  std::string bmp = bmp_header_only(width, height);
  // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, stored as (15 + 3) /
  // 4 * 4 = 16. A 5 x 3 picture thus has 48 bytes after its 54-byte header.
  const uint32_t stride = (width * 3 + 3) / 4 * 4;
  return bmp + std::string(stride * height, '\x40');
}

std::string small_png(uint32_t width, uint32_t height) {
  std::string png = png_header_only(width, height);
  // The end chunk is 12 bytes (length, type and checksum, no data). It is taken off and put back
  // because image data has to stand before it.
  const std::string end = png.substr(png.size() - 12);
  png.resize(png.size() - 12);
  return png + png_chunk("IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) + end;
}

// The JPEG with its coded data (after the first scan's header) padded to
// `bytes`, as a file of that many bytes of data would be.
std::string with_scan_bytes(std::string jpeg, size_t bytes) {
  const size_t scan = jpeg.find("\xFF\xDA");
  // The scan header's length field counts itself but not the marker, so the coded data starts at
  // scan + 2 + length. The casts keep bytes above 0x7F from turning negative where char is signed.
  const size_t data =
      scan + 2 + (static_cast<uint8_t>(jpeg[scan + 2]) << 8 | static_cast<uint8_t>(jpeg[scan + 3]));
  // The zeros go in front of the two-byte end marker, which counts towards `bytes`. The file must
  // not already hold more than `bytes` from data on, or the unsigned subtraction wraps.
  jpeg.insert(jpeg.size() - 2, bytes - (jpeg.size() - data), '\0');
  return jpeg;
}

// A GIF of width × height whose one image has `bytes` of LZW data.
std::string gif_with_data(uint32_t width, uint32_t height, size_t bytes) {
  std::string gif = "GIF89a" + little(width, 2) + little(height, 2) + std::string(3, '\0');
  gif += "\x2C" + little(0, 2) + little(0, 2) + little(width, 2) + little(height, 2) +
         std::string(1, '\0') + "\x08";
  for (size_t left = bytes; left > 0;) {
    // A GIF sub-block carries its length in one byte, so the data is cut into pieces of at most
    // 255. With 600 bytes the blocks are 255, 255 and 90.
    const size_t block = left < 255 ? left : 255;
    gif += static_cast<char>(block) + std::string(block, '\x01');
    left -= block;
  }
  // A zero length ends the sub-blocks; the byte after it ends the file.
  return gif + std::string("\0\x3B", 2);
}

// Files that state a size their bytes cannot hold (a few kilobytes saying
// 14000 × 14000) hold no picture: refused as files without pixels. The
// least data asked for: one byte per 1,024 pixels of a Huffman-coded JPEG,
// per 65,536 of an arithmetic-coded one, per 4,096 of a GIF image.
TEST(ImageHeaderTest, TooLittleDataForTheStatedSize) {
  // 196,000,000 pixels / 1,024 = 191,406 bytes, rounded down. The same pixels need 2,990 bytes
  // when arithmetic-coded and 47,851 in a GIF.
  constexpr size_t kHuffmanNeed = 14000u * 14000u / 1024u;
  std::string arithmetic = jpeg_claiming(14000, 14000);
  // Changing the frame marker alone makes the header say arithmetic coding. The scan stays
  // Huffman-coded, which does not matter to a check that does not decode it.
  arithmetic[arithmetic.find("\xFF\xC0") + 1] = '\xC9';
  constexpr size_t kArithmeticNeed = 14000u * 14000u / 65536u;
  constexpr size_t kLzwNeed = 14000u * 14000u / 4096u;
  // For the GIF one byte short, the 188 length bytes between the data must not count, or the file
  // would pass the minimum.
  const struct {
    const char* name;
    std::string bytes;
    ImageHeaderVerdict verdict;
  } cases[] = {
      {"jpeg 14000 of 16 x 16 data", jpeg_claiming(14000, 14000), ImageHeaderVerdict::kIncomplete},
      {"jpeg 14000 one byte short", with_scan_bytes(jpeg_claiming(14000, 14000), kHuffmanNeed - 1),
       ImageHeaderVerdict::kIncomplete},
      {"jpeg 14000 with enough data", with_scan_bytes(jpeg_claiming(14000, 14000), kHuffmanNeed),
       ImageHeaderVerdict::kAcceptable},
      {"arithmetic jpeg one byte short", with_scan_bytes(arithmetic, kArithmeticNeed - 1),
       ImageHeaderVerdict::kIncomplete},
      {"arithmetic jpeg with enough data", with_scan_bytes(arithmetic, kArithmeticNeed),
       ImageHeaderVerdict::kAcceptable},
      {"gif 14000 of 30 bytes", gif_with_data(14000, 14000, 3), ImageHeaderVerdict::kIncomplete},
      {"gif 14000 one byte short", gif_with_data(14000, 14000, kLzwNeed - 1),
       ImageHeaderVerdict::kIncomplete},
      {"gif 14000 with enough data", gif_with_data(14000, 14000, kLzwNeed),
       ImageHeaderVerdict::kAcceptable},
  };
  for (const auto& c : cases) {
    gallery::StatedImageSize size;
    EXPECT_EQ(gallery::check_image_header(c.bytes, &size), c.verdict) << c.name;
    EXPECT_EQ(size.width, 14000) << c.name;
    EXPECT_EQ(size.height, 14000) << c.name;
  }
}

TEST(ImageHeaderTest, StatedSizeAndPresenceOfPixels) {
  std::string jpeg_without_scan = small_jpeg();
  jpeg_without_scan.resize(jpeg_without_scan.find("\xFF\xDA"));
  std::string jpeg_scan_header_only = small_jpeg();
  // For three colour components the scan marker and header take 2 + 12 = 14 bytes, so the file
  // ends just where coded data would begin.
  jpeg_scan_header_only.resize(jpeg_scan_header_only.find("\xFF\xDA") + 14);
  std::string png_after_text = small_png(40, 30);
  // Offset 33 is the end of the header chunk: 8 bytes of signature and 25 of chunk. The text chunk
  // lands in front of the image data and has to be stepped over.
  png_after_text.insert(33, png_chunk("tEXt", "Comment\0long text here"));
  // The GIF cut at 30 bytes ends three bytes into its image descriptor (13 + 6 + 8 = 27), so its 3
  // x 2 can come from the screen size alone.
  const struct {
    const char* name;
    std::string bytes;
    ImageHeaderVerdict verdict;
    int64_t width;
    int64_t height;
  } cases[] = {
      {"jpeg", small_jpeg(), ImageHeaderVerdict::kAcceptable, 16, 16},
      {"jpeg behind a large exif", exif_bomb_jpeg(), ImageHeaderVerdict::kAcceptable, 16, 16},
      {"jpeg 65500", jpeg_claiming(65500, 65500), ImageHeaderVerdict::kTooLarge, 65500, 65500},
      {"jpeg 20000 x 10001", jpeg_claiming(20000, 10001), ImageHeaderVerdict::kTooLarge, 20000,
       10001},
      {"jpeg 20000 x 10000", with_scan_bytes(jpeg_claiming(20000, 10000), 20000 * 10000 / 1024),
       ImageHeaderVerdict::kAcceptable, 20000, 10000},
      {"jpeg height 0", jpeg_claiming(16, 0), ImageHeaderVerdict::kIncomplete, 16, 0},
      {"jpeg without scan", jpeg_without_scan, ImageHeaderVerdict::kIncomplete, 16, 16},
      {"jpeg scan without data", jpeg_scan_header_only, ImageHeaderVerdict::kIncomplete, 16, 16},
      {"jpeg soi only", "\xFF\xD8\xFF", ImageHeaderVerdict::kIncomplete, 0, 0},
      {"gif", small_gif(3, 2), ImageHeaderVerdict::kAcceptable, 3, 2},
      {"gif 65535", gif_claiming_65535(), ImageHeaderVerdict::kTooLarge, 65535, 65535},
      {"gif cut in its image", small_gif(3, 2).substr(0, 30), ImageHeaderVerdict::kIncomplete, 3,
       2},
      {"bmp", small_bmp(5, 3), ImageHeaderVerdict::kAcceptable, 5, 3},
      {"bmp 30000", bmp_header_only(30000, 30000), ImageHeaderVerdict::kTooLarge, 30000, 30000},
      {"bmp without pixels", bmp_header_only(64, 64), ImageHeaderVerdict::kIncomplete, 64, 64},
      {"bmp one row short", small_bmp(5, 3).substr(0, 54 + 32), ImageHeaderVerdict::kIncomplete, 5,
       3},
      {"png", small_png(40, 30), ImageHeaderVerdict::kAcceptable, 40, 30},
      {"png data after text", png_after_text, ImageHeaderVerdict::kAcceptable, 40, 30},
      {"png 30000", png_header_only(30000, 30000), ImageHeaderVerdict::kTooLarge, 30000, 30000},
      {"png without data", png_header_only(64, 64), ImageHeaderVerdict::kIncomplete, 64, 64},
      {"tiff", "II*\0\x08\0\0\0", ImageHeaderVerdict::kOtherFormat, 0, 0},
      {"empty", "", ImageHeaderVerdict::kOtherFormat, 0, 0},
  };
  for (const auto& c : cases) {
    // A fresh size per case, so no value is left over from the case before and 0 x 0 shows that no
    // size was found.
    gallery::StatedImageSize size;
    EXPECT_EQ(gallery::check_image_header(c.bytes, &size), c.verdict) << c.name;
    EXPECT_EQ(size.width, c.width) << c.name;
    EXPECT_EQ(size.height, c.height) << c.name;
  }
}

TEST(ImageHeaderTest, PixelLimit) {
  // The limit is inclusive: 200,000,000 pixels pass, and one more row of 20,000 does not.
  EXPECT_TRUE(gallery::pixels_within_limit(20000, 10000));
  EXPECT_FALSE(gallery::pixels_within_limit(20000, 10001));
  // A side of 0 is refused although its product is below the limit.
  EXPECT_FALSE(gallery::pixels_within_limit(0, 10));
  EXPECT_FALSE(gallery::pixels_within_limit(int64_t{1} << 40, 1));
}

}  // namespace
}  // namespace gallery_test
