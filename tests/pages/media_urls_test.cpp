/*
 * Checks the address that media_url builds from an image record and a kind of address. Each row
 * fills a fresh record, and the result is compared as a whole. The rows cover the choice between
 * the original, its counterpart below _data, and a theme icon, and then the encoding of the chosen
 * path.
 */
#include "pages/media_urls.h"

#include <gtest/gtest.h>

#include "support/shown_gallery_fixture.h"

namespace gallery_test {
namespace {

using gallery::ImageRecord;

class MediaUrlTest : public ShownGalleryFixture {};

TEST_F(MediaUrlTest, MediaUrls) {
  struct Case {
    int kind;
    const char* path;
    const char* coi;
    const char* ext;
    const char* representative;
    int width, height;
    const char* url;
  };
  // Kind 0 prefers the coi path when there is one, while kinds 1 and 100 ignore it. For kind 2 the
  // limit is 6000 on a side: 6000 by 6000 still gives the original, 6001 by 10 gives the _data
  // file. Only the extension at the very end is changed, so the folder clips.mp4-5 survives.
  const Case cases[] = {
      {0, "/_upload/2020/a.mp4", "", "mp4", "", 10, 10, "public/_data/2020/a.jpg"},
      {0, "/_upload/2020/a.mp4", "", "mp4", "jpg", 10, 10,
       "./template/themes/default/images/mp4.png"},
      // A folder named like a video keeps its name.
      {0, "/_upload/clips.mp4-5/a.mp4", "", "mp4", "", 10, 10, "public/_data/clips.mp4-5/a.jpg"},
      {100, "/_upload/clips.mp4-5/a.mp4", "", "mp4", "", 0, 0,
       "public/_data/clips.mp4-5/a.jpg_2.jpg"},
      {0, "/_upload/2020/a.MP3", "", "MP3", "", 0, 0, "./template/themes/default/images/mp3.png"},
      {0, "/_upload/a.jpg", "/_upload/c_coi.png", "jpg", "", 10, 10, "public/_data/c_coi.png"},
      {1, "/_upload/a.jpg", "/_upload/c_coi.png", "jpg", "", 10, 10, "public/_data/a.jpg"},
      {2, "/_upload/a.jpg", "", "jpg", "", 6000, 6000, "public/_upload/a.jpg"},
      {2, "/_upload/a.jpg", "", "jpg", "", 6001, 10, "public/_data/a.jpg"},
      {3, "/_upload/a.mp3", "", "mp3", "", 0, 0, "public/_upload/a.mp3"},
      {100, "/_upload/a.mp4", "/_upload/x.png", "mp4", "", 0, 0, "public/_data/a.jpg_2.jpg"},
      {7, "/_upload/a.jpg", "", "jpg", "", 0, 0, "public/_upload/a.jpg"},
      // Names that would end the path in an address are percent-encoded.
      {0, "/_upload/Trip #1-5/a?b 100%.jpg", "", "jpg", "", 10, 10,
       "public/_data/Trip %231-5/a%3Fb 100%25.jpg"},
      {3, "/_upload/Trip #1-5/c.mp4", "", "mp4", "", 10, 10, "public/_upload/Trip %231-5/c.mp4"},
  };
  // This becomes the leading part of the expected addresses, except for the two theme icons, which
  // start at ./template instead.
  state.gallery = "public";
  for (const Case& c : cases) {
    ImageRecord image;
    image.path = c.path;
    image.coi = c.coi;
    image.ext = c.ext;
    image.representative_ext = c.representative;
    image.width = c.width;
    image.height = c.height;
    std::string url;
    gallery::media_url(&url, static_cast<gallery::MediaUrlKind>(c.kind), image);
    EXPECT_EQ(url, c.url) << c.kind << " " << c.path;
  }
}

}  // namespace
}  // namespace gallery_test
