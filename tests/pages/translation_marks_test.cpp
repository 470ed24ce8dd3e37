#include "pages/translation_marks.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "pages/language_store.h"
#include "support/language_tree_fixture.h"

namespace gallery {
namespace {

// A language file "tt" in a run tree of the test's own, made current.
class TranslationMarksTest : public gallery_test::LanguageTreeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        write_language_tree("$lang['Gallery'] = 'Galerie';\n"
                            "$lang['Empty'] = '';\n"
                            "$lang['%d photo'] = '%d Foto';\n"
                            "$lang['Hello %s'] = 'Bonjour %s';\n"
                            "$lang['%d of %s'] = '%s: %d';\n"
                            "$lang['Quoted'] = '{\\'x\\'}';\n"
                            "$lang['Nested'] = '<{\\'Gallery\\'|@translate}>';\n"
                            "$lang['month3'] = 'Mars';\n"
                            "$lang['b'] = 'B';\n"));
    // A code with no file first, so that "tt" is read afresh.
    language_store().set_language("none");
    language_store().set_language("tt");
  }
};

TEST_F(TranslationMarksTest, ResolvesMarks) {
  struct Case {
    const char* text;
    const char* number;
    const char* name;
    const char* expected;
  } cases[] = {
      {"<p>no marks {$x} {} here</p>", "", "", "<p>no marks {$x} {} here</p>"},
      {"{'Home'|@translate}", "", "", "Home"},  // no translation
      {"{'Gallery'|@translate}", "", "", "Galerie"},
      {"{'Empty'|@translate}", "", "", "Empty"},  // an empty translation counts as none
      {"{'%d photos'|@translate}", "5", "", "5 photos"},
      {"{'%d photos'|@translate}", "", "", "%d photos"},
      {"{'%d photo'|@translate}", "1", "", "1 Foto"},
      {"{'Hello %s'|@translate}", "", "Ann", "Bonjour Ann"},
      {"{'%d of %s'|@translate}", "3", "May", "May: 3"},
      {"{'%d and %d'|@translate}", "2", "", "2 and %d"},  // once per mark
      {"{'%d photos'|@translate}, {'%d photos'|@translate}", "7", "", "7 photos, 7 photos"},
      {"<b>{'Gallery'|@translate}</b> {'Gallery'|@translate}", "", "", "<b>Galerie</b> Galerie"},
      {"{'month3'|@translate} 2019", "", "", "Mars 2019"},
      {"{'Quoted'|@translate}", "", "", "x"},  // quotes and braces trimmed off the text
      {"{a{'b'|@translate}", "", "", "{aB"},   // the last "{" opens the mark
      {"a} {'b'|@translate}", "", "", "a} B"},
      {"if (a) { f(); } {'b'|@translate}", "", "", "if (a) { f(); } B"},
      {"{'a'} b|@translate}", "", "", "a'} b"},  // key {'a'} b}
      // Not marks: left exactly as they are.
      {"{|@translate} and |@translate", "", "", "{|@translate} and |@translate"},
      {"x'Gallery'|@translate}", "", "", "x'Gallery'|@translate}"},
      {"{'Gallery'|@translate x}", "", "", "{'Gallery'|@translate x}"},
      // A key text standing outside a mark is not a mark.
      {"{'Gallery'} / {'Gallery'|@translate}", "", "", "{'Gallery'} / Galerie"},
      // What a replacement inserts is not searched again.
      {"{'Nested'|@translate}", "", "", "<{'Gallery'|@translate}>"},
      {"{'Hello %s'|@translate}", "", "{'b'|@translate}", "Bonjour {'b'|@translate}"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_TRUE(translate_marks(&text, c.number, c.name));
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST_F(TranslationMarksTest, WithoutTranslationsMarksShowTheirText) {
  language_store().set_language("missing");
  std::string text = "{'Gallery'|@translate}, {'%d photo'|@translate}";
  translate_marks(&text, "4");
  EXPECT_EQ(text, "Gallery, 4 photo");
}

TEST(CollectTranslationMarks, KeysInDocumentOrder) {
  struct Case {
    const char* text;
    std::vector<std::string> keys;
  } cases[] = {
      {"{'a'|@translate} x {'b'|@translate} {'a'|@translate}", {"{'a'}", "{'b'}", "{'a'}"}},
      {"{a{'b'|@translate}", {"{'b'}"}},
      {"{|@translate} |@translate x'c'|@translate} {'d'|@translate }", {}},
      {"{'%d photos'|@translate}", {"{'%d photos'}"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(collect_translation_marks(c.text), c.keys) << c.text;
}

}  // namespace
}  // namespace gallery
