#include "base/media_info.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "framegrab/test_clips.h"

namespace gallery {
namespace {

using gallery_test::ClipFolder;

class MediaInfoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clips_ = std::make_unique<ClipFolder>();
    ASSERT_FALSE(clips_->path().empty());
  }
  static void TearDownTestSuite() { clips_.reset(); }

  // The path of a named test file, made on first use (each test runs in a
  // process of its own, so only what a test needs is made).
  static std::string file(const std::string& name) {
    const ClipFolder& c = *clips_;
    const std::string path = c.file(name);
    if (name.empty() || std::filesystem::exists(path)) return path;
    bool made = true;
    if (name == "clip.mp4") {
      // 2 s of 320 x 240 video with a sound track.
      made =
          ClipFolder::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x240:d=2:r=10", "-f", "lavfi",
                              "-i", "sine=d=2", "-c:v", "libx264", "-preset", "veryfast",
                              "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
    } else if (name == "turned clip ü.mp4") {
      // ffmpeg's rotate tag counts counterclockwise: 270 is stored as a
      // clockwise turn of 90, as phones store their portrait videos.
      made = ClipFolder::ffmpeg(
          {"-i", file("clip.mp4"), "-c", "copy", "-metadata:s:v", "rotate=270", path});
    } else if (name == "tone.mp3") {
      made = ClipFolder::ffmpeg({"-f", "lavfi", "-i", "sine=d=1.5", "-c:a", "libmp3lame", path});
    } else if (name == "notes.mp4") {
      c.write(name, "nothing but text, in a file named like a clip\n");
    } else {
      return path;  // stays missing
    }
    EXPECT_TRUE(made) << name;
    return path;
  }

  static std::unique_ptr<ClipFolder> clips_;
};

std::unique_ptr<ClipFolder> MediaInfoTest::clips_;

// Facts full of junk, so that a test sees what a read clears.
MediaFacts junk() { return MediaFacts{99, 99, 99, 99}; }

void expect_zero(const MediaFacts& f) {
  EXPECT_EQ(f.duration_ms, 0);
  EXPECT_EQ(f.width, 0);
  EXPECT_EQ(f.height, 0);
  EXPECT_EQ(f.rotation, 0);
}

TEST_F(MediaInfoTest, SystemLibraryIsLoaded) { EXPECT_TRUE(media_info_library().loaded()); }

TEST_F(MediaInfoTest, VideoStreamOfAnMp4) {
  struct Case {
    const char* clip;
    int rotation;
  };
  for (const Case& c : {Case{"clip.mp4", 0}, Case{"turned clip ü.mp4", 90}}) {
    SCOPED_TRACE(c.clip);
    MediaFacts f = junk();
    ASSERT_EQ(read_media_facts(file(c.clip), MediaStream::kVideo, &f), kMediaInfoOk);
    EXPECT_NEAR(static_cast<double>(f.duration_ms), 2000, 50);
    // The stored size, not turned by the rotation.
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 240);
    EXPECT_EQ(f.rotation, c.rotation);
  }
}

TEST_F(MediaInfoTest, AudioStreams) {
  struct Case {
    const char* clip;
    int64_t duration_ms;
  };
  for (const Case& c : {Case{"tone.mp3", 1500}, Case{"clip.mp4", 2000}}) {
    SCOPED_TRACE(c.clip);
    MediaFacts f = junk();
    ASSERT_EQ(read_media_facts(file(c.clip), MediaStream::kAudio, &f), kMediaInfoOk);
    EXPECT_NEAR(static_cast<double>(f.duration_ms), static_cast<double>(c.duration_ms), 80);
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.height, 0);
    EXPECT_EQ(f.rotation, 0);
  }
}

// Whatever cannot answer reads as all zeros, with a code that says why.
TEST_F(MediaInfoTest, FilesWithoutTheStream) {
  struct Case {
    const char* clip;
    MediaStream stream;
    int rc;
  };
  const Case cases[] = {
      {"tone.mp3", MediaStream::kVideo, kMediaInfoNoStream},
      {"notes.mp4", MediaStream::kVideo, kMediaInfoNoStream},
      {"notes.mp4", MediaStream::kAudio, kMediaInfoNoStream},
      {"missing.mp4", MediaStream::kVideo, kMediaInfoCannotOpen},
      {"missing.mp3", MediaStream::kAudio, kMediaInfoCannotOpen},
      {"", MediaStream::kVideo, kMediaInfoCannotOpen},  // the folder itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    MediaFacts f = junk();
    EXPECT_EQ(read_media_facts(file(c.clip), c.stream, &f), c.rc);
    expect_zero(f);
  }
  MediaFacts f = junk();
  EXPECT_EQ(read_media_facts("", MediaStream::kVideo, &f), kMediaInfoCannotOpen);
  expect_zero(f);
}

// A library that is missing, named without a folder, or lacks MediaInfo's
// functions is not used; every read then answers "unavailable".
TEST_F(MediaInfoTest, UnusableLibraries) {
  Dl_info libc{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&strlen), &libc), 0);
  ASSERT_EQ(libc.dli_fname[0], '/');
  for (const std::string& path :
       {std::string("/nonexistent/libmediainfo.so.0"), std::string("libmediainfo.so.0"),
        std::string(libc.dli_fname), std::string()}) {
    SCOPED_TRACE(path);
    MediaInfoLibrary library(path);
    EXPECT_FALSE(library.loaded());
    MediaFacts f = junk();
    EXPECT_EQ(library.read(file("clip.mp4"), MediaStream::kVideo, &f), kMediaInfoUnavailable);
    expect_zero(f);
  }
}

}  // namespace
}  // namespace gallery
