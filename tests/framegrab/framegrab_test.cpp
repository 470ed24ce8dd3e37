// The frame-grabber library as its callers load it: by absolute path, through
// its one export.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

extern "C" {
#include <libavutil/error.h>
}

#include "framegrab/framegrab_api.h"
#include "framegrab/test_clips.h"
#include "support/pixel_index.h"

namespace gallery_test {
namespace {

struct Grab {
  int32_t rc = 1;
  int width = 0;
  int height = 0;
  uint8_t* frame = nullptr;  // freed by the destructor

  Grab() = default;
  Grab(const Grab&) = delete;
  Grab& operator=(const Grab&) = delete;
  ~Grab() { free(frame); }

  size_t luma() const { return pixel_bytes(width, height); }
  uint8_t y(int x, int line) const { return frame[pixel_offset(x, line, width)]; }
  uint8_t u(int x, int line) const { return frame[luma() + pixel_offset(x, line, width / 2)]; }
  uint8_t v(int x, int line) const {
    return frame[luma() + luma() / 4 + pixel_offset(x, line, width / 2)];
  }
};

class FrameGrabTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = dlopen(FRAMEGRAB_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    grab_ =
        reinterpret_cast<save_first_sample_as_jpg_fn>(dlsym(library_, "save_first_sample_as_jpg"));
    ASSERT_NE(grab_, nullptr);
    clips_ = std::make_unique<ClipFolder>();
    ASSERT_FALSE(clips_->path().empty());
  }

  // The path of a named test file, made on first use (each test runs in a
  // process of its own, so only what a test needs is made).
  static std::string clip(const std::string& name) {
    const ClipFolder& c = *clips_;
    const std::string path = c.file(name);
    if (name.empty() || std::filesystem::exists(path)) return path;
    bool made = true;
    if (name == "red.mp4" || name == "white.mp4" || name == "black.mp4" || name == "blue.mp4") {
      made = c.video(name, "color=c=" + name.substr(0, name.size() - 4) + ":s=320x240:d=0.5:r=10");
    } else if (name == "halves.mp4") {
      // Left half white, right half black, at a width that decoders pad.
      made = c.video(name,
                     "color=c=white:s=200x120:d=0.5:r=10,"
                     "drawbox=x=100:y=0:w=100:h=120:color=black:t=fill");
    } else if (name == "portrait.mp4") {
      made = c.video(name, "color=c=red:s=180x320:d=0.5:r=10");
    } else if (name == "odd.mp4") {
      made = c.video(name, "color=c=blue:s=321x241:d=0.5:r=10", "yuv444p");
    } else if (name == "tagged.mp4") {
      // A rotation tag changes how a player shows the clip, not its frames.
      made = ClipFolder::ffmpeg(
          {"-i", clip("red.mp4"), "-c", "copy", "-metadata:s:v", "rotate=90", path});
    } else if (name == "audio.mp4") {
      made = ClipFolder::ffmpeg({"-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "aac", path});
    } else if (name == "a:b ü.mp4") {
      std::filesystem::copy_file(clip("red.mp4"), path);
    } else if (name == "cut.mp4") {
      // Cut before its index (written at the end), the clip cannot be opened.
      const std::string whole = clip("red.mp4");
      std::filesystem::copy_file(whole, path);
      std::filesystem::resize_file(path, std::filesystem::file_size(whole) / 2);
    } else if (name == "text.mp4") {
      c.write(name, "this is not a video\n");
    } else if (name == "empty.mp4") {
      c.write(name, "");
    } else if (name == "list.mp4") {
      // A playlist named like a clip must not make the grabber read the clip it lists.
      c.write(name, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + clip("red.mp4") +
                        "\n#EXT-X-ENDLIST\n");
    } else {
      return path;  // stays missing
    }
    EXPECT_TRUE(made) << name;
    return path;
  }

  // The library stays loaded: unloading it would unload the libraries FFmpeg
  // pulls in, and their start-up allocations would read as leaks.
  static void TearDownTestSuite() { clips_.reset(); }

  static void grab(const std::string& name, Grab* out) {
    const std::string path = clip(name);
    out->rc = grab_(path.c_str(), (path + "0.jpg").c_str(), &out->width, &out->height, &out->frame);
  }

  // A grab that must succeed: code 0 and a frame.
  static void grab_frame(const std::string& name, Grab* out) {
    grab(name, out);
    ASSERT_EQ(out->rc, 0);
    ASSERT_NE(out->frame, nullptr);
  }

  static void* library_;
  static save_first_sample_as_jpg_fn grab_;
  static std::unique_ptr<ClipFolder> clips_;
};

void* FrameGrabTest::library_ = nullptr;
save_first_sample_as_jpg_fn FrameGrabTest::grab_ = nullptr;
std::unique_ptr<ClipFolder> FrameGrabTest::clips_;

// Solid colours come back at JPEG (full-range BT.601) levels in every
// corner of every plane; video levels (16-235) would miss the extremes.
TEST_F(FrameGrabTest, SolidColoursInFullRange) {
  struct Case {
    const char* clip;
    int y, u, v;
  };
  const Case cases[] = {
      {"red.mp4", 76, 85, 255},
      {"white.mp4", 255, 128, 128},
      {"black.mp4", 0, 128, 128},
      {"blue.mp4", 29, 255, 107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    Grab g;
    ASSERT_NO_FATAL_FAILURE(grab_frame(c.clip, &g));
    ASSERT_EQ(g.width, 320);
    ASSERT_EQ(g.height, 240);
    for (auto [x, line] : {std::pair{0, 0}, {319, 0}, {0, 239}, {319, 239}, {160, 120}}) {
      EXPECT_NEAR(g.y(x, line), c.y, 4) << x << "," << line;
      EXPECT_NEAR(g.u(x / 2, line / 2), c.u, 4) << x << "," << line;
      EXPECT_NEAR(g.v(x / 2, line / 2), c.v, 4) << x << "," << line;
    }
  }
}

// Every line starts where the one before ends: no decoder padding in the block.
TEST_F(FrameGrabTest, LinesAreTightlyPacked) {
  Grab g;
  ASSERT_NO_FATAL_FAILURE(grab_frame("halves.mp4", &g));
  ASSERT_EQ(g.width, 200);
  ASSERT_EQ(g.height, 120);
  for (int line = 0; line < g.height; ++line) {
    ASSERT_GT(g.y(4, line), 240) << line;
    ASSERT_GT(g.y(95, line), 240) << line;
    ASSERT_LT(g.y(104, line), 15) << line;
    ASSERT_LT(g.y(195, line), 15) << line;
  }
  for (int line = 0; line < g.height / 2; ++line) {
    ASSERT_NEAR(g.u(10, line), 128, 4) << line;
    ASSERT_NEAR(g.v(90, line), 128, 4) << line;
  }
}

// Sizes as decoded: portrait stays portrait, a rotation tag is not applied
// (the caller turns the thumbnail by the tag), an odd size loses its last
// column and line, and the block holds exactly the three planes.
TEST_F(FrameGrabTest, FrameSizes) {
  struct Case {
    const char* clip;
    int width, height, y;
  };
  const Case cases[] = {
      {"portrait.mp4", 180, 320, 76},
      {"tagged.mp4", 320, 240, 76},
      {"odd.mp4", 320, 240, 29},
      {"a:b ü.mp4", 320, 240, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    Grab g;
    ASSERT_NO_FATAL_FAILURE(grab_frame(c.clip, &g));
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    // The last byte of the V plane lies inside the block (checked under ASan).
    EXPECT_NEAR(g.frame[g.luma() * 3 / 2 - 1], c.clip == std::string("odd.mp4") ? 107 : 255, 4);
    EXPECT_NEAR(g.y(g.width - 1, g.height - 1), c.y, 4);
  }
}

// Files without a decodable video: a negative code, and the outputs as the
// caller set them.
TEST_F(FrameGrabTest, FailuresLeaveTheOutputsAlone) {
  struct Case {
    const char* clip;
    int32_t rc;  // 0: any negative code
  };
  const Case cases[] = {
      {"audio.mp4", AVERROR_STREAM_NOT_FOUND},
      {"cut.mp4", AVERROR_INVALIDDATA},
      {"text.mp4", AVERROR_INVALIDDATA},
      {"empty.mp4", 0},
      {"list.mp4", 0},
      {"missing.mp4", AVERROR(ENOENT)},
      {"", 0},  // the folder itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    Grab g;
    g.width = 7;
    g.height = 9;
    grab(c.clip, &g);
    if (c.rc != 0) {
      EXPECT_EQ(g.rc, c.rc);
    } else {
      EXPECT_LT(g.rc, 0);
    }
    EXPECT_EQ(g.frame, nullptr);
    EXPECT_EQ(g.width, 7);
    EXPECT_EQ(g.height, 9);
  }
}

TEST_F(FrameGrabTest, NullArgumentsAreRefused) {
  int width = 0, height = 0;
  uint8_t* frame = nullptr;
  const std::string red = clip("red.mp4");
  EXPECT_EQ(grab_(nullptr, nullptr, &width, &height, &frame), FRAMEGRAB_E_POINTER);
  EXPECT_EQ(grab_(red.c_str(), nullptr, nullptr, &height, &frame), FRAMEGRAB_E_POINTER);
  EXPECT_EQ(grab_(red.c_str(), nullptr, &width, nullptr, &frame), FRAMEGRAB_E_POINTER);
  EXPECT_EQ(grab_(red.c_str(), nullptr, &width, &height, nullptr), FRAMEGRAB_E_POINTER);
  // The JPEG path is not needed.
  EXPECT_EQ(grab_(red.c_str(), nullptr, &width, &height, &frame), 0);
  EXPECT_NE(frame, nullptr);
  free(frame);
}

TEST_F(FrameGrabTest, GrabsFromSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  Grab grabs[kThreads];
  std::vector<std::thread> threads;
  clip("portrait.mp4");
  for (Grab& g : grabs) threads.emplace_back([&g] { grab("portrait.mp4", &g); });
  for (std::thread& t : threads) t.join();
  for (const Grab& g : grabs) {
    EXPECT_EQ(g.rc, 0);
    ASSERT_NE(g.frame, nullptr);
    EXPECT_EQ(g.width, 180);
    EXPECT_NEAR(g.y(90, 160), 76, 4);
  }
}

}  // namespace
}  // namespace gallery_test
