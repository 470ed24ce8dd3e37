/*
 * Tests how a video's thumbnail is found in the desktop's cache folder, fitted to a size and
 * encoded as JPEG. The fixture plants PNG files named by the MD5 of the video's URI and marked
 * with a modification time. The videos hold a few bytes of text, so a picture can come from the
 * cache alone. Failures show as a provider code in the direct call, and as 1 plus a log line in
 * the import's call.
 */
#include "media/desktop_thumbnails.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include "admin/import/import_fixture.h"
#include "media/outside_media.h"

namespace gallery_test {
namespace {

TEST(ThumbnailCacheUriTest, PathsAreEscapedAsTheDesktopDoes) {
  EXPECT_EQ(gallery::thumbnail_cache_uri("/home/me/My Clips/a+b (1).mp4"),
            "file:///home/me/My%20Clips/a+b%20(1).mp4");
  EXPECT_EQ(gallery::thumbnail_cache_uri("/x/\xC3\xA9t\xC3\xA9#1%.mp4"),
            "file:///x/%C3%A9t%C3%A9%231%25.mp4");
  // Dot segments are resolved before escaping: "/x/./y/../z.mp4" loses "." and then "y/..".
  EXPECT_EQ(gallery::thumbnail_cache_uri("/x/./y/../z.mp4"), "file:///x/z.mp4");
}

class DesktopThumbnailsTest : public ImportFixture {
 protected:
  // Writes a cached thumbnail of the file in the given size folder.
  void cache(const fs::path& video, const char* level, int width, int height,
             const std::string& mtime) {
    const std::string png = quadrant_image(width, height);
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                            static_cast<DWORD>(png.size()));
    FIBITMAP* image = FreeImage_LoadFromMemory(FIF_PNG, memory, 0);
    // The loaded image owns its decoded pixels, so the stream over png can be closed first.
    FreeImage_CloseMemory(memory);
    ASSERT_NE(image, nullptr);
    // An empty mtime leaves the mark out, which gives the "unmarked" case below.
    if (!mtime.empty()) {
      ASSERT_TRUE(
          FreeImage_SetMetadataKeyValue(FIMD_COMMENTS, image, "Thumb::MTime", mtime.c_str()));
    }
    const std::string uri = gallery::thumbnail_cache_uri(video.string());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(uri.data(), uri.size(), digest, &length, EVP_md5(), nullptr), 1);
    char name[40];
    // MD5 gives 16 bytes, so 32 hex digits and a null fit into 40 characters; each snprintf
    // overwrites the null of the one before.
    for (unsigned i = 0; i < length; ++i) snprintf(name + 2 * i, 3, "%02x", digest[i]);
    const fs::path folder = fs::path(dir_) / "cache/thumbnails" / level;
    fs::create_directories(folder);
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, image, (folder / (std::string(name) + ".png")).c_str(), 0));
    FreeImage_Unload(image);
  }
  std::string mtime_of(const fs::path& path) {
    struct stat status;
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    // Whole seconds as decimal text, the form in which the mark is stored.
    return std::to_string(status.st_mtime);
  }
};

TEST_F(DesktopThumbnailsTest, FreshThumbnailIsFittedAndEncoded) {
  const fs::path video = source("clip.mp4", "not really a video");
  cache(video, "normal", 128, 96, mtime_of(video));
  cache(video, "large", 256, 192, mtime_of(video));
  std::string jpeg;
  EXPECT_EQ(
      gallery::save_mp4_thumbnail(1080, video.string(), gallery::desktop_thumbnail_folder(), &jpeg),
      0);
  Decoded d = decode_jpeg(jpeg);  // the largest one, not enlarged
  EXPECT_EQ(d.width, 256);
  EXPECT_EQ(d.height, 192);
  EXPECT_EQ(d.corners(), "RGBW");
  EXPECT_EQ(
      gallery::save_mp4_thumbnail(100, video.string(), gallery::desktop_thumbnail_folder(), &jpeg),
      0);
  // Fitting 256 x 192 to 100 keeps the 4:3 shape: 192 * 100 / 256 = 75.
  d = decode_jpeg(jpeg);
  EXPECT_EQ(d.width, 100);
  EXPECT_EQ(d.height, 75);
}

TEST_F(DesktopThumbnailsTest, StaleOrMissingThumbnailIsTheProvidersFailure) {
  const fs::path stale = source("stale.mp4", "v");
  // The file was just written, so a mark of 12345 seconds does not match its mtime.
  cache(stale, "large", 64, 48, "12345");
  const fs::path unmarked = source("unmarked.mp4", "v");
  cache(unmarked, "large", 64, 48, "");
  for (const fs::path& video : {stale, unmarked, sources_ / "none.mp4"}) {
    std::string jpeg;
    EXPECT_EQ(gallery::save_mp4_thumbnail(1080, video.string(), gallery::desktop_thumbnail_folder(),
                                          &jpeg),
              gallery::kThumbnailProviderFailed)
        << video;
    EXPECT_TRUE(jpeg.empty());
  }
  // The import's road through the media worker logs failures with the code
  // and, in the public gallery, the path.
  std::string jpeg;
  EXPECT_EQ(gallery::make_outside_video_thumbnail(stale.string(), 1080, 0, &jpeg), 1);
  const std::vector<std::string> lines = log_messages();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "save_mp4_thumbnail GetThumbnail: -2147467259" + stale.string());
  // In the private gallery the log line must end after the code, without the path. This video has
  // no cached thumbnail, so the call fails here as well.
  enter_gallery("private");
  const fs::path secret = source("secret.mp4", "v");
  EXPECT_EQ(gallery::make_outside_video_thumbnail(secret.string(), 1080, 0, &jpeg), 1);
  EXPECT_EQ(log_messages().back(), "save_mp4_thumbnail GetThumbnail: -2147467259");
}

TEST(ProviderBitmapTest, BadBitmapsAreRefused) {
  gallery::ProviderBitmap bitmap;
  std::string jpeg;
  EXPECT_EQ(gallery::save_bitmap_as_jpeg(bitmap, &jpeg), 1);
  bitmap.width = 4;
  bitmap.height = 2;
  bitmap.stride = 16;
  // Two rows of stride 16 need 32 bytes, and 16 cover the first row alone.
  bitmap.bits.assign(16, 255);  // one row short
  EXPECT_EQ(gallery::save_bitmap_as_jpeg(bitmap, &jpeg), 1);
  bitmap.bits.assign(32, 255);
  EXPECT_EQ(gallery::save_bitmap_as_jpeg(bitmap, &jpeg), 0);
  EXPECT_EQ(decode_jpeg(jpeg).corners(), "WWWW");
}

}  // namespace
}  // namespace gallery_test
