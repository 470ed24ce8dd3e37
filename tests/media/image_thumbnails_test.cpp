/*
 * Checks that pictures come out upright and in the expected size, from bare pixel turns up to
 * thumbnail files on disk. The test pictures have a red, green, blue and white quadrant, stored
 * the way an orientation code implies, so a right turn reads "RGBW" and a wrong one gives another
 * order. The first tests call the turning and scaling functions directly. The fixture's tests go
 * through run(), which writes a stored file, runs one job and hands back the path where the large
 * thumbnail belongs; the small one lies beside it with "_2.jpg" added.
 */
#include "media/image_thumbnails.h"

#include <gtest/gtest.h>

#include "admin/import/import_fixture.h"
#include "media/image_orientation.h"
#include "media/image_probe.h"
#include "media/jpeg_codec.h"
#include "support/pixel_index.h"

namespace gallery_test {
namespace {

// An RGB image whose quadrants read `corners`.
gallery::RgbImage stored_image(int width, int height, const char* corners) {
  gallery::RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels = quadrant_pixels(width, height, corners);
  return image;
}

std::string corners_of(const gallery::RgbImage& image) {
  Decoded decoded{image.width, image.height, image.pixels};
  return decoded.corners();
}

// For code 6 the stored picture reads "GWRB"; a quarter turn clockwise brings the bottom left R to
// the top left and the top left G to the top right, which gives "RGBW".
TEST(ImageOrientationTest, EveryCodeTurnsDecodedPixelsUpright) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const bool swaps = gallery::orientation_swaps_sides(orientation);
    // The stored image is 40 × 20 as it lies; upright it is 20 × 40 when swapped.
    gallery::RgbImage upright =
        gallery::orient_pixels(stored_image(40, 20, stored_corners(orientation)), orientation);
    EXPECT_EQ(upright.width, swaps ? 20 : 40);
    EXPECT_EQ(upright.height, swaps ? 40 : 20);
    EXPECT_EQ(corners_of(upright), "RGBW");
  }
  // Unknown codes leave the pixels as they are.
  for (int code : {0, 9, -1}) {
    EXPECT_EQ(corners_of(gallery::orient_pixels(stored_image(4, 4, "GRWB"), code)), "GRWB");
  }
}

TEST(ImageOrientationTest, EveryCodeTurnsFreeImageBitmapsUpright) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    gallery::RgbImage stored = stored_image(40, 20, stored_corners(orientation));
    // Rows go in top down, 120 bytes for 40 pixels of 3. The bytes return through the matching
    // call below, so FreeImage's own channel order cancels out and no swap is needed.
    FIBITMAP* image =
        FreeImage_ConvertFromRawBits(stored.pixels.data(), 40, 20, 120, 24, FI_RGBA_BLUE_MASK,
                                     FI_RGBA_GREEN_MASK, FI_RGBA_RED_MASK, TRUE);
    ASSERT_NE(image, nullptr);
    FIBITMAP* upright = gallery::orient_bitmap(image, orientation);
    ASSERT_NE(upright, nullptr);
    gallery::RgbImage back;
    back.width = static_cast<int>(FreeImage_GetWidth(upright));
    back.height = static_cast<int>(FreeImage_GetHeight(upright));
    back.pixels.resize(pixel_bytes(back.width, back.height, 3));
    FreeImage_ConvertToRawBits(back.pixels.data(), upright, back.width * 3, 24, FI_RGBA_BLUE_MASK,
                               FI_RGBA_GREEN_MASK, FI_RGBA_RED_MASK, TRUE);
    EXPECT_EQ(back.width, gallery::orientation_swaps_sides(orientation) ? 20 : 40);
    EXPECT_EQ(corners_of(back), "RGBW");
    // Both bitmaps are freed for every code, 1 included, so orient_bitmap must return a bitmap of
    // its own; handing back its input would free it twice.
    FreeImage_Unload(upright);
    FreeImage_Unload(image);
  }
}

// A JPEG is shrunk by its longer side: below 1000 kept, from 1000 halved,
// from 2000 quartered, from 3500 an eighth; the small thumbnail's shrink
// comes from the job's size.
TEST(JpegScalingTest, DecoderShrinkFollowsTheLongerSide) {
  struct Case {
    int width, height;
    int thumb_width, thumb_height;
  };
  const Case cases[] = {
      {999, 700, 999, 700},   {1000, 700, 500, 350},  {2000, 1500, 500, 375},
      {3500, 2000, 438, 250}, {4000, 3000, 500, 375},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // 999 / 500 is 1 and keeps the full size; 3500 / 500 is 7 and picks an eighth. 3500 / 8 is
    // 437.5, and the expected 438 shows that a part of a pixel rounds up.
    const int q = std::max(c.width, c.height) / 500;
    const int denominator = q < 2 ? 1 : q <= 3 ? 2 : q <= 6 ? 4 : 8;
    std::string out;
    ASSERT_TRUE(gallery::scale_jpeg(quadrant_jpeg(c.width, c.height), denominator, 1, &out));
    Decoded d = decode_jpeg(out);
    EXPECT_EQ(d.width, c.thumb_width);
    EXPECT_EQ(d.height, c.thumb_height);
  }
}

// Turning happens on decoded pixels, so sides that are no multiple of the
// JPEG blocks come out exact, without strips at the edges.
TEST(JpegScalingTest, TurnedThumbnailsKeepTheirExactSize) {
  // 1002 × 750 halves to 501 × 375, and these four codes swap the sides to 375 × 501; neither is a
  // multiple of 8.
  for (int orientation : {5, 6, 7, 8}) {
    SCOPED_TRACE(orientation);
    std::string out;
    ASSERT_TRUE(gallery::scale_jpeg(quadrant_jpeg(1002, 750, {.orientation = orientation}), 2,
                                    orientation, &out));
    Decoded d = decode_jpeg(out);
    EXPECT_EQ(d.width, 375);
    EXPECT_EQ(d.height, 501);
    EXPECT_EQ(d.corners(), "RGBW");
    // The last line and column are the picture's own colours, no strip.
    EXPECT_EQ(classify(&d.pixels[pixel_offset(d.width - 1, d.height - 1, d.width, 3)]), 'W');
  }
}

class ImageThumbnailsTest : public ImportFixture {
 protected:
  // Runs the thumbnails of a source written as the stored file.
  std::string run(const std::string& name, const std::string& bytes, int width, int height,
                  int orientation = 1) {
    const fs::path stored = root_ / "data" / gallery::gallery_state().gallery / "_upload/f" / name;
    write_file(stored, bytes);
    fs::create_directories(root_ / "data" / gallery::gallery_state().gallery / "_data/f");
    gallery::ThumbJob job;
    job.format = gallery::image_file_format(stored.string());
    job.width = width;
    job.height = height;
    job.orientation = orientation;
    // Source and target are the same stored path; the thumbnail is looked for at that path with
    // _upload replaced by _data.
    job.target_path = stored.string();
    job.source_path = stored.string();
    EXPECT_EQ(gallery::make_image_thumbnails(job), 0);
    return (root_ / "data" / gallery::gallery_state().gallery / "_data/f" / name).string();
  }
};

TEST_F(ImageThumbnailsTest, LargeJpegGivesAnEighthAndASixtyFourth) {
  const std::string thumb = run("big.jpg", quadrant_jpeg(4000, 3000), 4000, 3000);
  Decoded first = decode_jpeg(read_file(thumb));
  EXPECT_EQ(first.width, 500);
  EXPECT_EQ(first.height, 375);
  Decoded second = decode_jpeg(read_file(thumb + "_2.jpg"));
  // 4000 / 64 is 62.5 and 3000 / 64 is 46.875; both round up.
  EXPECT_EQ(second.width, 63);
  EXPECT_EQ(second.height, 47);
  EXPECT_EQ(second.corners(), "RGBW");
}

TEST_F(ImageThumbnailsTest, OtherFormatsAreFittedNeverEnlarged) {
  struct Case {
    const char* name;
    FREE_IMAGE_FORMAT format;
    int width, height;
    int thumb_width, thumb_height, small_width;
  };
  // The large thumbnail fits into 792 × 594: 600 × 1200 is held by its height, so its width is 600
  // × 594 / 1200 = 297. The small widths are 792 / 8, 300 / 2 and 297 / 8 rounded up to 38; the
  // line keeps its 792.
  const Case cases[] = {
      {"wide.png", FIF_PNG, 1600, 1200, 792, 594, 99},
      {"small.png", FIF_PNG, 300, 200, 300, 200, 150},
      {"tall.bmp", FIF_BMP, 600, 1200, 297, 594, 38},
      // An extreme ratio keeps one pixel rather than none.
      {"line.png", FIF_PNG, 4000, 2, 792, 1, 792},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string thumb =
        run(c.name, quadrant_image(c.width, c.height, c.format), c.width, c.height);
    Decoded first = decode_jpeg(read_file(thumb));
    EXPECT_EQ(first.width, c.thumb_width);
    EXPECT_EQ(first.height, c.thumb_height);
    // The line's two rows merge into one, so no quadrants are left to read.
    if (c.height > 2) {
      EXPECT_EQ(first.corners(), "RGBW");
    }
    EXPECT_EQ(decode_jpeg(read_file(thumb + "_2.jpg")).width, c.small_width);
  }
}

TEST_F(ImageThumbnailsTest, FreeImageRoadTurnsByOrientationToo) {
  // A stored image of 80 × 40 that orientation 6 shows upright.
  gallery::RgbImage stored = stored_image(80, 40, "GWRB");
  // Red and blue change places because FreeImage holds 24-bit pixels as B, G, R on little-endian
  // machines, and the PNG writer reads them that way.
  for (size_t i = 0; i < stored.pixels.size(); i += 3)
    std::swap(stored.pixels[i], stored.pixels[i + 2]);
  FIBITMAP* image =
      FreeImage_ConvertFromRawBits(stored.pixels.data(), 80, 40, 240, 24, FI_RGBA_BLUE_MASK,
                                   FI_RGBA_GREEN_MASK, FI_RGBA_RED_MASK, TRUE);
  FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
  ASSERT_TRUE(FreeImage_SaveToMemory(FIF_PNG, image, memory, 0));
  BYTE* data = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(memory, &data, &size);
  // Copied before the memory stream is closed, since the acquired pointer belongs to the stream.
  const std::string png(reinterpret_cast<char*>(data), size);
  FreeImage_CloseMemory(memory);
  FreeImage_Unload(image);
  // The job gets the upright size, 40 × 80, not the stored 80 × 40. Code 6 arrives only through
  // the job, as no orientation was written into the PNG.
  const std::string thumb = run("turned.png", png, 40, 80, 6);
  Decoded first = decode_jpeg(read_file(thumb));
  EXPECT_EQ(first.width, 40);
  EXPECT_EQ(first.height, 80);
  EXPECT_EQ(first.corners(), "RGBW");
}

// A JPEG that cannot be decoded: its own copy stands in for the thumbnail.
TEST_F(ImageThumbnailsTest, UndecodableSourceIsCopied) {
  // Starts like a JPEG, but the next two bytes, "xx", read as a segment length of 0x7878 = 30840,
  // far beyond the 200 bytes that follow. run() expects 0 for it all the same.
  const std::string broken = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(200, 'x');
  const std::string thumb = run("broken.jpg", broken, 640, 480);
  EXPECT_EQ(read_file(thumb), broken);
  EXPECT_FALSE(fs::exists(thumb + "_2.jpg"));
}

TEST_F(ImageThumbnailsTest, PrivateThumbnailsReachTheDiskEnciphered) {
  // Must come before run(), which builds its paths from the current gallery.
  enter_gallery("private");
  const std::string thumb =
      run("p.jpg", quadrant_jpeg(1200, 800, {.orientation = 3}), 1200, 800, 3);
  EXPECT_FALSE(fs::exists(thumb));
  EXPECT_FALSE(fs::exists(thumb + "_2.jpg"));
  EXPECT_EQ(decode_jpeg(decipher(thumb + ".krf")).corners(), "RGBW");
  // 1200 / 500 is 2, so the large one is halved to 600, and 600 / 8 is 75.
  EXPECT_EQ(decode_jpeg(decipher(thumb + "_2.jpg.krf")).width, 75);
}

TEST_F(ImageThumbnailsTest, PathsOutsideTheMediaTreeMakeNoThumbnail) {
  gallery::ThumbJob job;
  job.format = 2;
  job.width = job.height = 64;
  job.source_path = source("a.jpg", quadrant_jpeg(64, 64)).string();
  job.target_path = job.source_path;  // not below _upload: never overwritten
  EXPECT_EQ(gallery::make_image_thumbnails(job), -1);
  EXPECT_EQ(decode_jpeg(read_file(job.source_path)).width, 64);
  EXPECT_EQ(gallery::fit_and_save_jpeg(source("n.txt", "text").string(),
                                       (sources_ / "out.jpg").string(), 1, 792, 594),
            0);
  EXPECT_FALSE(fs::exists(sources_ / "out.jpg"));
}

TEST(JpegCodecTest, YuvFramesNeedEvenSides) {
  // A 4:2:0 frame: 64 × 48 luma bytes and two chroma planes of a quarter each, 3072 + 2 × 768 =
  // 4608.
  std::vector<uint8_t> frame(64 * 48 * 3 / 2, 128);
  std::string jpeg;
  EXPECT_TRUE(gallery::encode_jpeg_yuv(frame.data(), 64, 48, 99, &jpeg));
  EXPECT_EQ(decode_jpeg(jpeg).width, 64);
  EXPECT_FALSE(gallery::encode_jpeg_yuv(frame.data(), 63, 48, 99, &jpeg));
  EXPECT_FALSE(gallery::encode_jpeg_yuv(nullptr, 64, 48, 99, &jpeg));
  gallery::RgbImage image;
  EXPECT_FALSE(gallery::decode_jpeg_scaled("not a jpeg", 1, &image));
  // The shrinks used above are 1, 2, 4 and 8; 3 is refused even for a valid JPEG.
  EXPECT_FALSE(gallery::decode_jpeg_scaled(quadrant_jpeg(16, 16), 3, &image));
}

}  // namespace
}  // namespace gallery_test
