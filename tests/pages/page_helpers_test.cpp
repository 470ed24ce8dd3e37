#include "pages/page_helpers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cmath>
#include <string>

#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "storage/image_db.h"
#include "support/image_fixture.h"
#include "support/language_tree_fixture.h"

namespace gallery_test {
namespace {

using gallery::language_store;

// A run tree of the test's own with a language "tt" whose counts differ
// from the English texts.
class PhotoCountTest : public gallery_test::LanguageTreeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        write_language_tree("$lang['%d photo'] = '%d Bild';\n$lang['%d photos'] = '%d Bilder';\n"));
    language_store().set_language("none");
    language_store().load_snippet_file(1250);
  }
};

TEST_F(PhotoCountTest, SingularUpToOnePluralAbove) {
  struct Case {
    int count;
    const char* english;
    const char* translated;
  } cases[] = {
      {0, "0 photo", "0 Bild"},    {1, "1 photo", "1 Bild"},
      {2, "2 photos", "2 Bilder"}, {10000, "10000 photos", "10000 Bilder"},
      {-3, "-3 photo", "-3 Bild"},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    gallery::photo_count_text(&out, c.count);
    EXPECT_EQ(out, c.english) << c.count;
  }
  language_store().set_language("tt");
  for (const Case& c : cases) {
    std::string out;
    gallery::photo_count_text(&out, c.count);
    EXPECT_EQ(out, c.translated) << c.count;
  }
}

// The forms translated once for a page give each count the bytes of a
// count translated on its own, whatever shape the translation has.
TEST_F(PhotoCountTest, PageFormsEqualEachCountTranslated) {
  const char* translations[] = {
      "",  // English
      "$lang['%d photo'] = '%d Bild';\n$lang['%d photos'] = '%d Bilder';\n",
      // No number in the singular; the number last, then twice (only the
      // first is the count).
      "$lang['%d photo'] = 'ein Bild';\n$lang['%d photos'] = 'Bilder: %d';\n",
      "$lang['%d photos'] = '%d Bilder, %d';\n",
      // Holds the byte a form is cut at: every count is translated alone.
      "$lang['%d photos'] = '\x01 %d \x01';\n",
  };
  for (const char* lines : translations) {
    ASSERT_NO_FATAL_FAILURE(write_language_tree(lines));
    language_store().set_language("none");
    language_store().set_language(*lines ? "tt" : "none");
    const gallery::PhotoCountTexts forms;
    for (int count : {-3, 0, 1, 2, 9, 10, 25200}) {
      std::string alone;
      gallery::photo_count_text(&alone, count);
      std::string formed = "stale";
      forms.text(&formed, count);
      EXPECT_EQ(formed, alone) << lines << " " << count;
    }
  }
}

// The image store and the gallery state of the process pointed at the
// fixture's database.
class PlayBoxTest : public ImageDbFixture {
 protected:
  void SetUp() override {
    ImageDbFixture::SetUp();
    gallery::image_db().set_handle(handle_);
    gallery::gallery_db().set_handle(handle_);
    saved_gallery_ = gallery::gallery_state().gallery;
    gallery::gallery_state().gallery = "public";
    language_store().load_snippet_file(1250);
  }
  void TearDown() override {
    gallery::gallery_state().gallery = saved_gallery_;
    gallery::image_db().set_handle(nullptr);
    gallery::gallery_db().set_handle(nullptr);
    ImageDbFixture::TearDown();
  }
  std::string saved_gallery_;
};

TEST_F(PlayBoxTest, PlayerOfSoundAndVideoItems) {
  TestImage song;
  song.id = 1;
  song.ext = "mp3";
  song.path = "/_upload/2020/song.mp3";
  add_image(song);
  TestImage film;
  film.id = 2;
  film.ext = "mp4";
  // Characters of an imported file's name.
  film.path = "/_upload/2020/a\"b' <c>{$x}&d.mp4";
  add_image(film);
  TestImage photo;
  photo.id = 3;
  photo.path = "/_upload/2020/p.jpg";
  add_image(photo);

  std::string out;
  gallery::build_play_box("1", &out);
  EXPECT_EQ(out,
            "<audio class=\"play_box\" controls=\"controls\" autoplay=\"autoplay\">\r\n"
            "  <source src=\"public/_upload/2020/song.mp3\" type=\"audio/mpeg\">\r\n"
            "  <a href=\"public/_upload/2020/song.mp3\">{'Download'|@translate}</a>\r\n"
            "</audio>");

  gallery::build_play_box("2", &out);
  const std::string src = "public/_upload/2020/a&quot;b&#39; &lt;c&gt;&#123;$x}&amp;d.mp4";
  EXPECT_EQ(out,
            "<video class=\"play_box\" controls=\"controls\" autoplay=\"autoplay\">\r\n"
            "  <source src=\"" +
                src +
                "\" type=\"video/mp4\">\r\n"
                "  <a href=\"" +
                src +
                "\">{'Download'|@translate}</a>\r\n"
                "</video>");

  for (const char* id : {"3", "99", "", "x"}) {
    out = "kept";
    gallery::build_play_box(id, &out);
    EXPECT_EQ(out, "kept") << id;
  }
}

TEST(FitIntoBox, KeepsTheRatio) {
  struct Case {
    float w, h, bw, bh;
    float out_w, out_h;
  } cases[] = {
      {300, 100, 144, 144, 144, 48},   // wide
      {100, 300, 144, 144, 48, 144},   // tall
      {100, 50, 144, 144, 100, 50},    // already inside
      {144, 100, 144, 144, 144, 100},  // one side on the box
      {288, 288, 144, 144, 144, 144},  // square
      {400, 100, 200, 100, 200, 50},   // a box that is not square
      {0, 300, 144, 144, 0, 144},      // no width
      // Nothing to scale by: the size as it was, never inf or NaN.
      {300, 0, 144, 144, 300, 0},
      {300, 100, 0, 0, 300, 100},
      {300, 100, 144, 0, 300, 100},
      {300, 100, 0, 144, 300, 100},
      {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    float w = -1, h = -1;
    EXPECT_EQ(gallery::fit_into_box(c.w, c.h, c.bw, c.bh, &w, &h), 0);
    EXPECT_TRUE(std::isfinite(w) && std::isfinite(h)) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(w, c.out_w) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
    EXPECT_FLOAT_EQ(h, c.out_h) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
  }
}

TEST(SqlErrorList, EngineTextInAList) {
  std::string out;
  gallery::sql_error_list(&out, SQLITE_READONLY);
  EXPECT_EQ(out, "<ul><li>attempt to write a readonly database</li></ul>");
  gallery::sql_error_list(&out, SQLITE_OK);
  EXPECT_EQ(out, "<ul><li>not an error</li></ul>");
}

TEST(StripNameChars, RemovesEveryForbiddenCharacter) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a:b/c", "abc"},
      {"\"q\" 'a' b\\c *d* |e| 50%", "q a bc d e 50"},
      {"::://", ""},
      {"Holidays 2020 - caf\xC3\xA9 &amp; sea", "Holidays 2020 - caf\xC3\xA9 &amp; sea"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(gallery::strip_name_chars(&text), 0);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

}  // namespace
}  // namespace gallery_test
