#include "media/thumb_maker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "admin/import/import_fixture.h"
#include "media/media_worker.h"
#include "support/pixel_index.h"

namespace gallery_test {
namespace {

// A full-range I420 frame whose quadrants read `corners`.
uint8_t* quadrant_frame(int width, int height, const char* corners) {
  const std::vector<uint8_t> rgb = quadrant_pixels(width, height, corners);
  auto* frame = static_cast<uint8_t*>(calloc(pixel_bytes(width, height, 3) / 2, 1));
  uint8_t* u = frame + width * height;
  uint8_t* v = u + width * height / 4;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[pixel_offset(x, y, width, 3)];
      frame[y * width + x] = static_cast<uint8_t>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
      if (x % 2 == 0 && y % 2 == 0) {
        const int c = (y / 2) * (width / 2) + x / 2;
        u[c] = static_cast<uint8_t>(128 - 0.168736 * p[0] - 0.331264 * p[1] + 0.5 * p[2]);
        v[c] = static_cast<uint8_t>(128 + 0.5 * p[0] - 0.418688 * p[1] - 0.081312 * p[2]);
      }
    }
  }
  return frame;
}

// Frame grabbers that behave in the ways the contract allows.
int32_t grab_nothing(const char*, const char*, int*, int*, uint8_t**) { return 0; }
int32_t grab_failure(const char*, const char*, int*, int*, uint8_t**) { return FRAMEGRAB_E_FAIL; }
int32_t grab_odd_width(const char*, const char*, int* width, int* height, uint8_t** frame) {
  *width = 63;
  *height = 48;
  *frame = static_cast<uint8_t*>(calloc(63 * 48 * 2, 1));
  return 0;
}
// A 2000 × 1000 frame of a camera held upright for a rotation of 90.
int32_t grab_turned(const char*, const char*, int* width, int* height, uint8_t** frame) {
  *width = 2000;
  *height = 1000;
  *frame = quadrant_frame(2000, 1000, stored_corners(6));
  return 0;
}

class ThumbMakerTest : public ImportFixture {
 protected:
  void TearDown() override {
    gallery::thumb_maker().bind_frame_grabber(gallery::default_frame_grabber_path());
    ImportFixture::TearDown();
  }
};

TEST_F(ThumbMakerTest, GrabsCountOnlyWithAFrameThatBecomesAJpeg) {
  gallery::ThumbMaker& maker = gallery::thumb_maker();
  std::string jpeg;
  maker.use_frame_grabber_entry(nullptr);
  EXPECT_EQ(maker.grab_video_frame("/v.mp4", 0, &jpeg), 1);
  maker.use_frame_grabber_entry(grab_nothing);
  EXPECT_EQ(maker.grab_video_frame("/v.mp4", 0, &jpeg), 1);
  maker.use_frame_grabber_entry(grab_odd_width);  // its block's length is unknown
  EXPECT_EQ(maker.grab_video_frame("/v.mp4", 0, &jpeg), 1);
  maker.use_frame_grabber_entry(grab_failure);
  EXPECT_EQ(maker.grab_video_frame("/v.mp4", 0, &jpeg), FRAMEGRAB_E_FAIL);
  EXPECT_TRUE(jpeg.empty());
  // 2000 pixels: halved (a longer side from 2000), then turned upright.
  maker.use_frame_grabber_entry(grab_turned);
  EXPECT_EQ(maker.grab_video_frame("/v.mp4", 90, &jpeg), 0);
  Decoded d = decode_jpeg(jpeg);
  EXPECT_EQ(d.width, 500);
  EXPECT_EQ(d.height, 1000);
  EXPECT_EQ(d.corners(), "RGBW");
  // A rotation other than a quarter turn leaves the frame as grabbed.
  EXPECT_EQ(maker.grab_video_frame("/v.mp4", 45, &jpeg), 0);
  EXPECT_EQ(decode_jpeg(jpeg).corners(), stored_corners(6));
}

TEST_F(ThumbMakerTest, BindsOnlyByAbsolutePath) {
  gallery::ThumbMaker& maker = gallery::thumb_maker();
  EXPECT_EQ(maker.bind_frame_grabber("libframegrab.so"), 1);
  EXPECT_FALSE(maker.has_frame_grabber());
  EXPECT_EQ(maker.bind_frame_grabber((fs::path(dir_) / "missing.so").string()), 1);
  EXPECT_FALSE(maker.has_frame_grabber());
  EXPECT_EQ(maker.bind_frame_grabber(FRAMEGRAB_LIBRARY_PATH), 0);
  EXPECT_TRUE(maker.has_frame_grabber());
  // The library is looked for beside the gallery code itself.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string exe(self, static_cast<size_t>(n));
  EXPECT_EQ(gallery::default_frame_grabber_path(),
            exe.substr(0, exe.rfind('/') + 1) + "libframegrab.so");
}

TEST_F(ThumbMakerTest, VideoThatGrabsNoFrameGetsTheIcon) {
  // The worker's jobs in this process, so that its grabber is the stand-in.
  gallery::set_media_worker_in_process_for_tests(true);
  gallery::thumb_maker().use_frame_grabber_entry(grab_nothing);
  const fs::path clips = fs::path(dir_) / "clips";
  fs::create_directories(clips);
  ASSERT_TRUE(make_mp4(clips / "c.mp4", 64, 48, 0.5));
  gallery::PageReply reply = post_file(clips / "c.mp4");
  gallery::set_media_worker_in_process_for_tests(false);
  EXPECT_EQ(result_of(reply, "src"), "./template/themes/default/images/mp4.png") << reply.body;
  EXPECT_EQ(files_of("public").size(), 1u);
}

// The real frame grabber on clips made with ffmpeg.
TEST_F(ThumbMakerTest, RealFrameGrabberOnPortraitBrokenAndSilentClips) {
  gallery::ThumbMaker& maker = gallery::thumb_maker();
  ASSERT_EQ(maker.bind_frame_grabber(FRAMEGRAB_LIBRARY_PATH), 0);
  const fs::path clips = fs::path(dir_) / "clips";
  fs::create_directories(clips);
  // A phone held upright stores the picture turned; the file says 90.
  write_file(clips / "still.png", quadrant_image(320, 240));
  ASSERT_TRUE(run_ffmpeg("-loop 1 -i '" + (clips / "still.png").string() +
                             "' -t 0.5 -r 10 -c:v mpeg4 -q:v 2 -pix_fmt yuv420p",
                         clips / "stored.mp4"));
  ASSERT_TRUE(mark_rotation(clips / "stored.mp4", clips / "portrait.mp4", 90));
  ASSERT_TRUE(run_ffmpeg("-f lavfi -i sine=duration=0.5 -c:a aac", clips / "silent.mp4"));
  write_file(clips / "broken.mp4", std::string(4096, '\x42'));

  std::string jpeg;
  EXPECT_EQ(maker.grab_video_frame((clips / "portrait.mp4").string(), 90, &jpeg), 0);
  Decoded d = decode_jpeg(jpeg);
  EXPECT_EQ(d.width, 240);
  EXPECT_EQ(d.height, 320);
  EXPECT_EQ(d.corners(), "BRWG");  // the stored RGBW turned a quarter clockwise
  for (const char* name : {"silent.mp4", "broken.mp4"}) {
    std::string none;
    EXPECT_LT(maker.grab_video_frame((clips / name).string(), 0, &none), 0) << name;
    EXPECT_TRUE(none.empty()) << name;
  }

  // Through the import: the row has the upright size and the thumbnail.
  gallery::PageReply reply = post_file(clips / "portrait.mp4");
  const std::string id = result_of(reply, "image_id");
  ASSERT_FALSE(id.empty()) << reply.body;
  EXPECT_EQ(row(id, "width || 'x' || height"), "240x320");
  std::string thumb = result_of(reply, "src").substr(6);  // without "public"
  EXPECT_EQ(decode_jpeg(read_file(gallery_path("public", thumb))).width, 240);
  EXPECT_EQ(decode_jpeg(read_file(gallery_path("public", thumb + "_2.jpg"))).width, 30);
}

}  // namespace
}  // namespace gallery_test
