// The photo box and the cover editor through the library's exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/admin_library.h"
#include "support/test_media.h"
#include "support/test_media_fixture.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

std::string attribute_of(const std::string& html, const std::string& id, const std::string& name) {
  const size_t at = html.find("id=\"" + id + "\"");
  if (at == std::string::npos) return "<none>";
  const size_t end = html.find('>', at);
  const size_t value = html.find(name + "=\"", at);
  if (value == std::string::npos || value > end) return "<none>";
  const size_t start = value + name.size() + 2;
  return html.substr(start, html.find('"', start) - start);
}

// Image 5 gets a title, author and description holding markup and a
// placeholder, two tags, a second album and the representation of album 2.
constexpr char kPhotoRows[] =
    "update _images set name = 'Sea <b>\"view\"</b>', author = 'A & B {$photo}',"
    " comment = '</textarea><script>x</script>', added_by = 'me' where id = 5;"
    "insert into _tags (id, name, url_name, lastmodified) values (7, 'sea', 'sea', 0),"
    " (9, 'Beach', 'Beach', 0);"
    "insert into _image_tag (image_id, tag_id) values (5, 7), (5, 9);"
    "insert into _image_category (image_id, category_id, rank) values (5, 4, 1);"
    "update _categories set representative_picture_id = 5 where id = 2;";

class PhotoBoxTest : public AdminRowsTest {
 protected:
  void SetUp() override {
    AdminRowsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(open_gallery_with(kPhotoRows));
  }
};

TEST_F(PhotoBoxTest, PropertiesShowTheStoredTextsAsTyped) {
  const std::string html = admin_page("?page=photo&photo=5");
  // The box has no frame: only the title's gallery name is left open.
  EXPECT_EQ(html.find("{$", html.find("<body")), std::string::npos);
  EXPECT_EQ(html.find("<script>x"), std::string::npos);
  EXPECT_EQ(attribute_of(html, "photoName", "value"), "Sea &lt;b&gt;&quot;view&quot;&lt;/b&gt;");
  EXPECT_EQ(attribute_of(html, "photoAuthor", "value"), "A &amp; B &#123;$photo}");
  EXPECT_NE(html.find(">&lt;/textarea&gt;&lt;script&gt;x&lt;/script&gt;</textarea>"),
            std::string::npos);
  EXPECT_EQ(attribute_of(html, "photoForm", "action"), "./admin.html?page=photo&amp;photo=5");
  // Tags go back as "~~id~~"; albums and represented albums as quoted ids.
  EXPECT_EQ(attribute_of(html, "photoTags", "data-value"),
            "[{&quot;name&quot;:&quot;7&quot;,&quot;id&quot;:&quot;~~7~~&quot;},"
            "{&quot;name&quot;:&quot;9&quot;,&quot;id&quot;:&quot;~~9~~&quot;}]");
  EXPECT_EQ(attribute_of(html, "photoAlbums", "data-value"), "[&quot;1&quot;,&quot;4&quot;]");
  EXPECT_EQ(attribute_of(html, "photoRepresents", "data-value"), "[&quot;2&quot;]");
  EXPECT_NE(attribute_of(html, "photoTags", "data-options").find("&quot;name&quot;: &quot;Beach"),
            std::string::npos);
  // The facts of the file and the tabs of a picture.
  EXPECT_NE(html.find("IMG_0005.jpg"), std::string::npos);
  EXPECT_NE(html.find("4000 &times 3000 1.0MB "), std::string::npos);
  EXPECT_NE(html.find("page=coi&amp;photo=5"), std::string::npos);
  EXPECT_EQ(html.find("g='Representation'"), std::string::npos);
}

TEST_F(PhotoBoxTest, ChoosingThePhotoAndItsView) {
  struct Case {
    const char* query;
    const char* expect;  // text the page must hold
    const char* absent;  // text it must not hold ("" for none)
  };
  const Case cases[] = {
      // A video gets no tabs, an unknown photo the "nothing" text.
      {"?page=photo&photo=9", "id=\"photoForm\"", "page=coi&amp;photo=9"},
      {"?page=photo&photo=99999", "nothing", "id=\"photoForm\""},
      {"?page=photo&photo=x", "nothing", "id=\"photoForm\""},
      {"?page=photo", "nothing", "id=\"photoForm\""},
      // The cover editor, with and without its tabs.
      {"?page=coi&photo=5", "id=\"coverEditor\"", ""},
      {"?page=coi&photo=5&unit=1", "id=\"coverEditor\"", "class=\"tabsheet\""},
      // idx= beyond the current listing keeps photo=.
      {"?page=photo&photo=6&idx=100000", "page=photo&amp;photo=6", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string html = admin_page(c.query);
    EXPECT_NE(html.find(c.expect), std::string::npos) << html.substr(0, 400);
    if (*c.absent != '\0') {
      EXPECT_EQ(html.find(c.absent), std::string::npos);
    }
  }
  // idx= is a position in the listing last shown.
  get("/index.html?category=1");
  const std::string html = admin_page("?page=photo&photo=6&idx=2");
  EXPECT_NE(html.find("page=photo&amp;photo=3\""), std::string::npos);
}

// On the shared media (real files): the first visit of the cover editor
// makes the cover and stores its marker; the second finds it.
TEST(PhotoBoxCover, FirstVisitMakesTheCoverOnce) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded()) << library.error();
  TestGallery media;
  std::string error;
  ASSERT_EQ(fill_loaded_library(library, &media, &error), 0) << error;
  const MediaItem& photo = *media.item("jpeg_large");
  const std::string url =
      std::string(kPublicUrl) + "/admin.html?page=coi&photo=" + std::to_string(photo.id);
  std::string cover = photo.path;
  cover.replace(0, 8, "/_data");
  const std::string cover_file = library.root() + "/data/public" + cover + "_coi.png";
  ASSERT_FALSE(fs::exists(cover_file));

  LoadedLibrary::Reply first = library.get(url);
  ASSERT_EQ(first.result, 0);
  ASSERT_TRUE(fs::exists(cover_file)) << cover_file;
  EXPECT_NE(first.body.find("data-cover=\"public" + cover + "_coi.png\""), std::string::npos)
      << first.body.substr(first.body.find("coverEditor"), 300);
  EXPECT_NE(first.body.find("data-original=\"./public" + cover + "\""), std::string::npos);
  const auto written = fs::last_write_time(cover_file);

  LoadedLibrary::Reply second = library.get(url);
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(fs::last_write_time(cover_file), written);
}

// A video's editor names only files that exist: its thumbnail until a frame
// is saved as its cover, then that cover; never the video as a picture.
TEST(PhotoBoxCover, VideoEditorNamesOnlyExistingFiles) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded()) << library.error();
  TestGallery media;
  std::string error;
  ASSERT_EQ(fill_loaded_library(library, &media, &error), 0) << error;
  const MediaItem& clip = *media.item("clip_mp4");
  const std::string url =
      std::string(kPublicUrl) + "/admin.html?page=coi&photo=" + std::to_string(clip.id);
  auto attribute = [](const std::string& html, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const size_t at = html.find(key);
    if (at == std::string::npos) return std::string("<none>");
    const size_t begin = at + key.size();
    return html.substr(begin, html.find('"', begin) - begin);
  };
  auto exists_in_run_tree = [&](const std::string& address) {
    return !address.empty() && fs::is_regular_file(library.root() + "/data/" + address);
  };

  const std::string before = library.get(url).body;
  EXPECT_EQ(attribute(before, "data-original"), "");
  EXPECT_TRUE(exists_in_run_tree(attribute(before, "data-cover")))
      << attribute(before, "data-cover");
  EXPECT_NE(attribute(before, "data-video"), "");

  std::string cover = clip.path;
  cover.replace(0, 8, "/_data");
  std::ofstream(library.root() + "/data/public" + cover + "_coi.png", std::ios::binary) << "frame";
  const std::string after = library.get(url).body;
  EXPECT_EQ(attribute(after, "data-cover"), "public" + cover + "_coi.png");
  EXPECT_EQ(attribute(after, "data-original"), "");
}

}  // namespace
}  // namespace gallery_test
