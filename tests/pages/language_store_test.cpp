/*
 * Checks how language files become a translation map, how the store switches languages and finds
 * snippets, and how ideographs become initials. Parsing is tested first on plain text, then
 * through language_store(), the process-wide store, which reads template/locales/<code>.properties
 * below a root folder set by the fixture. Because that store keeps its language between tests,
 * each fixture test starts from the code "none". Snippet parsing mostly uses local LanguageStore
 * objects fed from embedded resources, so those cases do not touch the shared store. Page text is
 * made by copying a snippet out of the store and running translate_marks on the copy.
 */
#include "pages/language_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "base/pinyin_table.h"
#include "entry/request_entry.h"
#include "pages/translation_marks.h"
#include "platform/root_folder.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

namespace fs = std::filesystem;

// ---- language files ----

TEST(ParseLanguageText, ReadsTheLineForm) {
  struct Case {
    const char* text;
    // Keys hold the braces and quotes of the page mark: the mark {'x'|@translate} is looked up as
    // {'x'}. Double-quoted keys end up in the same single-quoted form.
    TranslationMap expected;
  } cases[] = {
      {"$lang['x'] = 'A';", {{"{'x'}", "A"}}},
      {"$lang['x']='A'", {{"{'x'}", "A"}}},
      {"\t$lang [ 'x' ]\t=  'A' ;  ;\n", {{"{'x'}", "A"}}},
      {"$lang['x'] = 'A';\n$lang['x'] = 'B';\n", {{"{'x'}", "B"}}},  // the last line wins
      {"$lang['x'] = 'A'; // note", {{"{'x'}", "A"}}},
      {"$lang['x'] = 'A';\r\n$lang['y'] = 'B';\r\n", {{"{'x'}", "A"}, {"{'y'}", "B"}}},
      {"$lang['x'] = 'see http://example.org/a';", {{"{'x'}", "see http://example.org/a"}}},
      {"$lang['x'] = \"a // b /* c\";", {{"{'x'}", "a // b /* c"}}},
      {"$lang['Required *'] = 'Required *';", {{"{'Required *'}", "Required *"}}},
      {"$lang['a/b'] = 'c/';", {{"{'a/b'}", "c/"}}},
      {"$lang['x'] /* here */ = 'A';", {{"{'x'}", "A"}}},
      {"/* $lang['gone'] = 'G';\n$lang['gone2'] = 'G';\n*/\n$lang['x'] = 'A';", {{"{'x'}", "A"}}},
      {"// $lang['x'] = 'A';\n", {}},
      {"$lang['Don\\'t'] = 'Ne \\\\ pas d\\'accord';", {{"{'Don't'}", "Ne \\ pas d'accord"}}},
      {"$lang['x'] = 'a\\nb';", {{"{'x'}", "a\\nb"}}},  // no other escapes
      {"$lang[\"x\"] = \"Say \\\"hi\\\" it's\";", {{"{'x'}", "Say \"hi\" it's"}}},
      {"$lang['x'] = 'a\"b';", {{"{'x'}", "a\"b"}}},
      {"$lang['a]=b'] = 'c=d';", {{"{'a]=b'}", "c=d"}}},
      {"$lang['x'] = '';", {{"{'x'}", ""}}},
      {"$lang['month{$ID}'] = 'M';", {{"{'month{$ID}'}", "M"}}},
      // Lines of other forms are skipped; an open quote spoils only its line.
      {"lang['x'] = 'A';\n$lang['x'] = A;\n$lang['x'] 'A';\n$lang['x'] = 'A' 'B';\n"
       "$lang['x'] = 'A' x;\n$lang('x') = 'A';\njust text\n$lang['x'] = 'A\n$lang['y'] = 'B';",
       {{"{'y'}", "B"}}},
      {"", {}},
  };
  // Whole maps are compared, so a line that should be skipped but leaves an extra key fails as
  // surely as a wrong text.
  for (const Case& c : cases) {
    TranslationMap map;
    parse_language_text(c.text, &map);
    EXPECT_EQ(map, c.expected) << c.text;
  }
}

// Only the spelling counts here, since the test sets up no language files. Sixteen characters are
// accepted and seventeen refused; letters, digits, "_" and "-" pass, while dots, slashes, blanks,
// percent signs and bytes beyond ASCII do not. That keeps a code from naming a path outside the
// locales folder.
TEST(LanguageCode, OnlyPlainCodesAreKnown) {
  struct Case {
    const char* code;
    bool known;
  } cases[] = {
      {"en", true},
      {"zh_CN", true},
      {"pt-BR", true},
      {"abcdefghij123456", true},
      {"abcdefghij1234567", false},
      {"", false},
      {"../x", false},
      {"a/b", false},
      {"en.properties", false},
      {"..", false},
      {"e n", false},
      {"\xC3\xA9", false},
      {"%2e%2e", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_known_language_code(c.code), c.known) << c.code;
}

// A run tree of the test's own, with language files written by the test.
class LanguageRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path, root_ + "/template/locales" would be a folder at the top of the file
    // system. A fatal failure here also keeps the test body from running.
    ASSERT_FALSE(temp_folder_.path().empty());
    root_ = temp_folder_.path();
    fs::create_directories(root_ + "/template/locales");
    platform::set_folders_for_tests(root_, root_ + "/user");
    // A code without a file, so that the next code is always read afresh.
    language_store().set_language("none");
  }
  // The folder setting outlives the test object, so without this reset later tests in the process
  // would still resolve paths in this test's tree.
  void TearDown() override { platform::set_folders_for_tests("", ""); }
  void write(const std::string& relative, const std::string& text) {
    // Binary mode keeps line ends as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before the store reads it. The parent folder has to exist
    // already, because a stream creates none.
    std::ofstream(root_ + "/" + relative, std::ios::binary) << text;
  }
  // A missing key gives nullopt rather than "", because an empty translation is a valid result, as
  // for a text that consists only of the removed name.
  static std::optional<std::string> lookup(const char* key) {
    std::string text;
    if (!language_store().find_translation(key, &text)) return std::nullopt;
    return text;
  }
  gallery_test::TempFolder temp_folder_{"lang-"};
  std::string root_;
};

TEST_F(LanguageRootTest, EmptyCodeIsEnglishAndTheSameCodeReadsNothing) {
  write("template/locales/en.properties", "$lang['Home'] = 'Start';\n");
  LanguageStore& store = language_store();
  EXPECT_EQ(store.set_language(""), 0);
  EXPECT_EQ(store.current_language(), "en");
  EXPECT_EQ(lookup("{'Home'}"), "Start");

  // The file changes on disk while "en" is current. Setting "en" again returns 0 without reading,
  // so the old text "Start" stays; a test that rewrites a file must switch to another code first.
  write("template/locales/en.properties", "$lang['Home'] = 'Changed';\n");
  EXPECT_EQ(store.set_language("en"), 0);
  EXPECT_EQ(lookup("{'Home'}"), "Start");
}

TEST_F(LanguageRootTest, MissingFileLeavesNoTranslations) {
  write("template/locales/en.properties", "$lang['Home'] = 'Start';\n");
  language_store().set_language("en");
  // A well-formed code without a file is no error: it becomes current with an empty map. The
  // English text must not linger, so the lookup finds nothing instead of "Start".
  EXPECT_EQ(language_store().set_language("de"), 0);
  EXPECT_EQ(language_store().current_language(), "de");
  EXPECT_EQ(lookup("{'Home'}"), std::nullopt);
}

// The outside project's name goes with the blank that sets it apart, in four
// passes in a fixed order, keys included; other spellings stay.
TEST_F(LanguageRootTest, OutsideProjectNameIsRemovedFromTheFile) {
  struct Case {
    const char* line;
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {"$lang['Home'] = 'Welcome to Fernpix gallery';", "{'Home'}", "Welcome to gallery"},
      {"$lang['Home'] = 'Fernpix gallery';", "{'Home'}", " gallery"},
      {"$lang['Home'] = 'made with Fernpix';", "{'Home'}", "made with "},
      {"$lang['Home'] = 'myFernpixsite';", "{'Home'}", "mysite"},
      {"$lang['Home'] = 'Fernpix';", "{'Home'}", ""},
      // The first pass does not see the second word, whose blank it took:
      // the word-blank pass removes it.
      {"$lang['Home'] = 'a Fernpix Fernpix b';", "{'Home'}", "a  b"},
      {"$lang['Home'] = 'a Fernpix  b';", "{'Home'}", "a  b"},
      {"$lang['Home'] = 'fernpix FERNPIX';", "{'Home'}", "fernpix FERNPIX"},
      {"$lang['About Fernpix'] = 'About';", "{'About '}", "About"},
      {"$lang['Fernpix help'] = 'Help';", "{' help'}", "Help"},
  };
  // Every case gets its own code, c0, c1 and so on, because the store would not read a rewritten
  // file again under the code it already has.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string code = "c" + std::to_string(n++);
    write("template/locales/" + code + ".properties", std::string(c.line) + "\n");
    ASSERT_EQ(language_store().set_language(code), 0);
    EXPECT_EQ(lookup(c.key), c.text);
  }
  // Across lines, in comments and in the syntax of a line alike.
  write("template/locales/multi.properties",
        "// Fernpix texts\n$lang['A'] = 'one Fernpix';\n$langFernpix['B'] = 'two';\n"
        "/* Fernpix */ $lang['C'] = 'Fernpix three';\n");
  // Removal has to come before parsing: $langFernpix['B'] is no valid line until the name is gone,
  // yet its key is found. The blank before the name in 'one Fernpix' stays, as does the one after
  // it in 'Fernpix three'.
  ASSERT_EQ(language_store().set_language("multi"), 0);
  EXPECT_EQ(lookup("{'A'}"), "one ");
  EXPECT_EQ(lookup("{'B'}"), "two");
  EXPECT_EQ(lookup("{'C'}"), " three");
}

TEST_F(LanguageRootTest, CodesThatLeaveTheLocalesFolderAreRefused) {
  // A file that a climbing code would reach: "../x" plus ".properties", taken from
  // template/locales, names exactly this one. If the refusal failed, the lookup would give
  // "Outside".
  write("template/x.properties", "$lang['Home'] = 'Outside';\n");
  write("template/locales/en.properties", "$lang['Home'] = 'Start';\n");
  for (const char* code : {"../x", "../../template/x", "..", "en/../../x"}) {
    // Going back to "none" makes each round prove that the refused code really loads English,
    // rather than finding it left over from the round before.
    language_store().set_language("none");
    // A refused code returns 1 but still leaves a usable state: the store falls back to "en" and
    // loads its texts.
    EXPECT_EQ(language_store().set_language(code), 1) << code;
    EXPECT_EQ(language_store().current_language(), "en") << code;
    EXPECT_EQ(lookup("{'Home'}"), "Start") << code;
  }
}

TEST_F(LanguageRootTest, SwitchingChangesTheNextPageAndNothingElse) {
  fs::copy_file(std::string(TEST_SOURCE_DIR) + "/../template/locales/en.properties",
                root_ + "/template/locales/en.properties");
  write("template/locales/fr.properties",
        "$lang['day0'] = 'dimanche';\n$lang['day1'] = 'lundi';\n$lang['day2'] = 'mardi';\n"
        "$lang['day3'] = 'mercredi';\n$lang['day4'] = 'jeudi';\n$lang['day5'] = 'vendredi';\n"
        "$lang['day6'] = 'samedi';\n");
  // The init request fills the shared store with the snippets that page() needs; setting a
  // language loads translations only.
  run_control_request("act=init");
  LanguageStore& store = language_store();
  // Works on a copy of the snippet, as a page builder would, so that translating it cannot alter
  // the stored text. The month mark is added to show what happens to a key that the French file
  // lacks.
  auto page = [&]() {
    std::string text;
    store.get_snippet("calMonth_thead7", &text);
    text += "|{'month1'|@translate}";
    translate_marks(&text);
    return text;
  };
  std::string snippet_before;
  store.get_snippet("calMonth_thead7", &snippet_before);
  const size_t snippets_before = store.snippet_count();

  store.set_language("en");
  EXPECT_EQ(page(),
            "<thead>\r\n  <tr>\r\n    <th>Sunday</th>\r\n    <th>Monday</th>\r\n"
            "    <th>Tuesday</th>\r\n    <th>Wednesday</th>\r\n    <th>Thursday</th>\r\n"
            "    <th>Friday</th>\r\n    <th>Saturday</th>\r\n  </tr>\r\n</thead>|January");

  // The new map replaces the old one and is not merged with it: fr has no month1, so the mark
  // shows its own key text "month1" and not the English "January".
  store.set_language("fr");
  EXPECT_EQ(page(),
            "<thead>\r\n  <tr>\r\n    <th>dimanche</th>\r\n    <th>lundi</th>\r\n"
            "    <th>mardi</th>\r\n    <th>mercredi</th>\r\n    <th>jeudi</th>\r\n"
            "    <th>vendredi</th>\r\n    <th>samedi</th>\r\n  </tr>\r\n</thead>|month1");
  std::string snippet_after;
  store.get_snippet("calMonth_thead7", &snippet_after);
  // The stored snippet still holds its untranslated marks after two languages, which is what lets
  // the next switch work.
  EXPECT_EQ(snippet_after, snippet_before);
  EXPECT_EQ(store.snippet_count(), snippets_before);
}

TEST_F(LanguageRootTest, ShippedEnglishFileGivesNamesAndCounts) {
  fs::copy_file(std::string(TEST_SOURCE_DIR) + "/../template/locales/en.properties",
                root_ + "/template/locales/en.properties");
  language_store().set_language("en");
  run_control_request("act=init");
  std::string one, many;
  language_store().get_snippet("str_photo", &one);
  language_store().get_snippet("str_photos", &many);
  // The second argument takes the place of %d in the translated text, so '%d photo' with "1"
  // becomes "1 photo". The singular or plural is chosen by the caller through the snippet id.
  translate_marks(&one, "1");
  translate_marks(&many, "5");
  EXPECT_EQ(one, "1 photo");
  EXPECT_EQ(many, "5 photos");
  // The free fetch gives the store's text, and "" for a snippet it lacks.
  std::string stored;
  language_store().get_snippet("str_photos", &stored);
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(snippet("str_photos"), stored);
  EXPECT_EQ(snippet("no_such_snippet"), "");
  EXPECT_EQ(lookup("{'day6'}"), "Saturday");
  EXPECT_EQ(lookup("{'month12'}"), "December");
}

// ---- snippets ----

TEST(Snippets, LoadFromAllFourFiles) {
  // A store of its own starts empty, so what is found below can only come from the four files
  // loaded here.
  LanguageStore store;
  const uint16_t files[] = {1250, 1270, 1280, 1240};
  for (uint16_t id : files) EXPECT_EQ(store.load_snippet_file(id), 0) << id;
  struct Case {
    const char* id;
    const char* text;
  } cases[] = {
      {"str_photo", "{'%d photo'|@translate}"},
      {"str_photos", "{'%d photos'|@translate}"},
      {"calMonth_thead7",
       "<thead>\r\n  <tr>\r\n    <th>{'day0'|@translate}</th>\r\n    <th>{'day1'|@translate}</th>"
       "\r\n    <th>{'day2'|@translate}</th>\r\n    <th>{'day3'|@translate}</th>\r\n"
       "    <th>{'day4'|@translate}</th>\r\n    <th>{'day5'|@translate}</th>\r\n"
       "    <th>{'day6'|@translate}</th>\r\n  </tr>\r\n</thead>"},
      {"detail_tag", "<a href=\"./index.html?tags={$id}\" class=\"detail_tag\">{$name},</a>"},
      {"error_readonly", "<ul><li>{'Attempt to write a readonly database'|@translate}</li></ul>"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(store.get_snippet(c.id, &text), 0);
    EXPECT_EQ(text, c.text) << c.id;
  }
  // An unknown id leaves the output as it was, so callers must set it beforehand. The second id is
  // a prefix of str_photo and must not match it.
  std::string text = "kept";
  store.get_snippet("no_such_snippet", &text);
  EXPECT_EQ(text, "kept");
  store.get_snippet("str_phot", &text);
  EXPECT_EQ(text, "kept");
}

TEST(Snippets, RepeatedInitAddsNothing) {
  run_control_request("act=init");
  // Other tests may have filled the shared store already, so only a lower bound and an unchanged
  // count are checked, not an exact number.
  const size_t count = language_store().snippet_count();
  EXPECT_GE(count, 5u);
  run_control_request("act=init");
  EXPECT_EQ(language_store().snippet_count(), count);
  std::string text;
  language_store().get_snippet("str_photo", &text);
  EXPECT_EQ(text, "{'%d photo'|@translate}");
}

// Wraps a text as an embedded resource row. The length comes from strlen, so the text cannot hold
// a zero byte; the callers pass string literals, whose bytes live as long as the program.
platform::EmbeddedResource resource(uint16_t id, const char* text) {
  return {id, "test.xml", reinterpret_cast<const unsigned char*>(text), strlen(text)};
}

TEST(Snippets, ReadsEveryLangElement) {
  // The first row covers a leading byte order mark, templ before id, a nested lang element,
  // repeated ids and missing or empty templ. Blanks around an id are trimmed, while those inside
  // the CDATA text are kept.
  const platform::EmbeddedResource rows[] = {
      resource(1,
               "\xEF\xBB\xBF<data>\r\n"
               "<lang><templ><![CDATA[ <b>\tx</b>\r\n ]]></templ><id> first </id></lang>\r\n"
               "<group><lang><id>deep</id><templ><![CDATA[d]]></templ></lang></group>\r\n"
               "<lang><id>first</id><templ><![CDATA[again]]></templ></lang>\r\n"
               "<lang><id>twice</id><id>later</id><templ><![CDATA[t]]></templ></lang>\r\n"
               "<lang><id>empty</id><templ></templ></lang>\r\n"
               "<lang><id>empty_cdata</id><templ><![CDATA[]]></templ></lang>\r\n"
               "<lang><id>no_templ</id></lang>\r\n"
               "</data>\r\n"),
      resource(2, "<data><lang><id>x</id><templ><![CDATA[x]]></templ></lang>"),  // unclosed
      resource(3, ""),
  };
  const platform::ResourceTable table = {rows, 3};
  LanguageStore store;
  // The broken file, the empty file and an id absent from the table all return 1, and none of them
  // disturbs what file 1 loaded.
  EXPECT_EQ(store.load_snippet_file(1, table), 0);
  EXPECT_EQ(store.load_snippet_file(2, table), 1);
  EXPECT_EQ(store.load_snippet_file(3, table), 1);
  EXPECT_EQ(store.load_snippet_file(4, table), 1);
  struct Case {
    const char* id;
    const char* text;
  } cases[] = {
      {"first", " <b>\tx</b>\r\n "},  // the first of an id wins
      {"deep", "d"},
      {"later", "t"},
      {"empty", ""},
      {"empty_cdata", ""},
      {"no_templ", ""},
  };
  for (const Case& c : cases) {
    std::string text = "unset";
    store.get_snippet(c.id, &text);
    EXPECT_EQ(text, c.text) << c.id;
  }
  std::string text = "unset";
  store.get_snippet("x", &text);  // from the file that did not parse
  EXPECT_EQ(text, "unset");
  // Six ids remain from seven lang elements, because "first" occurs twice. The count also leaves
  // no room for "twice", which the second id in its element replaced with "later", or for "x".
  EXPECT_EQ(store.snippet_count(), 6u);
}

// ---- initials ----

TEST(PinyinInitials, InitialsOfIdeographs) {
  struct Case {
    std::wstring text;
    const char* expected;
  } cases[] = {
      {L"\u4E2D\u56FD", "zg"},  // zhong guo
      {L"\u7231", "a"},         // ai
      {L"\u4E00A\u4E01", "yAd"},
      {L"\u4E00\u4E01\u4E03\u4E07\u4E09\u4E0B", "ydqwsx"},
      {L"\u9FA5", "y"},  // the last ideograph of the table
      {L"Tag 1", "Tag 1"},
      {L"\u4DFF\u9FA6", "\xE4\xB7\xBF\xE9\xBE\xA6"},  // just outside the table
      {L"\U00020000", "\xF0\xA0\x80\x80"},            // outside the BMP
      {L"\u5159x", "\xE5\x85\x99x"},                  // no Mandarin reading: the character itself
      {L"", ""},
  };
  for (const Case& c : cases) {
    // The output is replaced, not appended to, and the same text is also returned. Characters
    // without an entry pass through as UTF-8, so the result can mix initials with other text.
    std::string out = "stale";
    EXPECT_EQ(pinyin_initials(c.text, &out), c.expected);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(PinyinInitials, TableHoldsOnlyInitialLetters) {
  for (size_t i = 0; i < kPinyinCount; ++i) {
    const char c = kPinyinInitials[i];
    // No pinyin syllable begins with i, u or v, so one of these would mean a wrong entry. Zero
    // stands for an ideograph without a reading, which pinyin_initials then copies unchanged.
    // Entry i belongs to code point kPinyinFirst + i.
    const bool letter = c >= 'a' && c <= 'z' && c != 'i' && c != 'u' && c != 'v';
    EXPECT_TRUE(letter || c == 0) << std::hex << (kPinyinFirst + i);
  }
}

}  // namespace
}  // namespace gallery
