/*
 * Checks how a time becomes the date shown on a page and how seconds become a duration. A date is
 * first built with translation marks in an order chosen by language code and locale, then the
 * marks are resolved from the current language's file. The zone, locale, language and root folder
 * are state of the whole process, so the fixture sets them before each date test and the tests
 * change them step by step. The duration test needs none of this.
 */
#include "pages/time_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pages/language_store.h"
#include "pages/translation_marks.h"
#include "platform/root_folder.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

using gallery_test::ScopedEnv;

namespace fs = std::filesystem;

// 2020-01-05 23:30:00 UTC, a Sunday; already Monday east of UTC+0:30.
constexpr int64_t kSundayLate = 1578267000;
// 2019-12-31 23:30:00 UTC, a Tuesday; already New Year east of UTC+0:30.
constexpr int64_t kNewYearsEve = 1577835000;

// A run tree of the test's own with an English and a French language file;
// the process's locale and zone are pinned by each test.
class TimeTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path would make the folders below start at the file system's root. The assertion
    // leaves SetUp before anything is created.
    ASSERT_FALSE(temp_folder_.path().empty());
    root_ = temp_folder_.path();
    fs::create_directories(root_ + "/template/locales");
    fs::copy_file(std::string(TEST_SOURCE_DIR) + "/../template/locales/en.properties",
                  root_ + "/template/locales/en.properties");
    // The French file holds just three names, enough for a Sunday or Monday in January. A French
    // test with another date would need more entries here.
    std::ofstream(root_ + "/template/locales/fr.properties", std::ios::binary)
        << "$lang['day0'] = 'dimanche';\n$lang['day1'] = 'lundi';\n"
           "$lang['month1'] = 'janvier';\n";
    // The root is set before a language is chosen, so that languages are looked up in the test's
    // own tree. "none" drops the language an earlier test may have left.
    platform::set_folders_for_tests(root_, root_ + "/user");
    language_store().set_language("none");
  }
  void TearDown() override { platform::set_folders_for_tests("", ""); }
  // The date as the page shows it, its marks resolved.
  static std::string shown(int64_t t, const char* mode) {
    // Two steps, as on a page: the formatter writes marks such as {'day0'|@translate}, and the
    // names come in when the marks are resolved with the language current at that moment.
    std::string text = format_display_date(t, mode);
    translate_marks(&text);
    return text;
  }
  gallery_test::TempFolder temp_folder_{"dates-"};
  std::string root_;
  // As members these are set when the fixture is built, thus before SetUp, and destroyed after
  // TearDown.
  ScopedEnv all_{"LC_ALL", "en_US.UTF-8"};
  ScopedEnv tz_{"TZ", "UTC0"};
};

TEST_F(TimeTextsTest, LocalDateInSeveralZones) {
  language_store().set_language("en");
  // POSIX zone strings count hours west of UTC, so "JST-9" lies nine hours east: Sunday 23:30 UTC
  // is Monday 08:30 there. "EST5EDT" is five hours behind in winter and gives Sunday 18:30. The
  // rules after the comma set when summer time starts and ends.
  struct Case {
    const char* tz;
    int64_t t;
    const char* with_weekday;
    const char* without;
  } cases[] = {
      {"UTC0", kSundayLate, " Sunday, January 5, 2020", " January 5, 2020"},
      {"JST-9", kSundayLate, " Monday, January 6, 2020", " January 6, 2020"},
      {"EST5EDT,M3.2.0,M11.1.0", kSundayLate, " Sunday, January 5, 2020", " January 5, 2020"},
      {"<+0530>-5:30", kSundayLate, " Monday, January 6, 2020", " January 6, 2020"},
      {"<+0530>-5:30", kNewYearsEve, " Wednesday, January 1, 2020", " January 1, 2020"},
      {"PST8PDT,M3.2.0,M11.1.0", kNewYearsEve, " Tuesday, December 31, 2019", " December 31, 2019"},
      // Summer time: 2020-07-01 02:30 UTC is still June 30 in New York (UTC-4).
      {"EST5EDT,M3.2.0,M11.1.0", 1593570600, " Tuesday, June 30, 2020", " June 30, 2020"},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop and overrides the fixture's UTC0 for both calls.
    ScopedEnv tz("TZ", c.tz);
    EXPECT_EQ(shown(c.t, "0"), c.with_weekday) << c.tz;
    EXPECT_EQ(shown(c.t, "1"), c.without) << c.tz;
  }
}

// The order of the parts follows the language code, then the UI language.
TEST_F(TimeTextsTest, OrderFollowsTheLanguage) {
  // The marks are left unresolved here, so the order and the punctuation can be checked for
  // languages that have no file in the tree. Code "en" with en_US puts the month first, with en_GB
  // the day. The locale decides for "nl", "de" and "it" as well.
  struct Case {
    const char* code;
    const char* locale;
    const char* with_weekday;
    const char* without;
  } cases[] = {
      {"zh_CN", "en_US.UTF-8",
       " 2020{'Year'|@translate}1{'Month'|@translate}5{'Day'|@translate}, {'day0'|@translate}",
       " 2020{'Year'|@translate}1{'Month'|@translate}5{'Day'|@translate}"},
      {"ja", "en_US.UTF-8",
       " 2020{'Year'|@translate}1{'Month'|@translate}5{'Day'|@translate}{'day0'|@translate}",
       " 2020{'Year'|@translate}1{'Month'|@translate}5{'Day'|@translate}"},
      {"es", "en_US.UTF-8", " {'day0'|@translate} 5 de {'month1'|@translate} de 2020",
       " 5 de {'month1'|@translate} de 2020"},
      {"fr", "en_US.UTF-8", " {'day0'|@translate} 5 {'month1'|@translate} 2020",
       " 5 {'month1'|@translate} 2020"},
      {"ru", "en_US.UTF-8", " {'day0'|@translate}, 5 {'month1'|@translate} 2020",
       " 5 {'month1'|@translate} 2020"},
      {"en", "en_US.UTF-8", " {'day0'|@translate}, {'month1'|@translate} 5, 2020",
       " {'month1'|@translate} 5, 2020"},
      {"en", "en_GB.UTF-8", " {'day0'|@translate}, 5 {'month1'|@translate}, 2020",
       " 5 {'month1'|@translate}, 2020"},
      {"nl", "nl_NL.UTF-8", " {'day0'|@translate}, 5 {'month1'|@translate}, 2020",
       " 5 {'month1'|@translate}, 2020"},
      {"de", "de_DE.UTF-8", " {'day0'|@translate}, {'month1'|@translate} 5, 2020",
       " {'month1'|@translate} 5, 2020"},
      {"it", "it_IT.UTF-8", " {'day0'|@translate}, {'month1'|@translate} 5, 2020",
       " {'month1'|@translate} 5, 2020"},
      // The language code wins over the UI language.
      {"fr", "de_DE.UTF-8", " {'day0'|@translate} 5 {'month1'|@translate} 2020",
       " 5 {'month1'|@translate} 2020"},
  };
  // 22:30 UTC on the same Sunday. The zone is still the fixture's UTC0, so every case shows
  // January 5.
  const int64_t t = kSundayLate - 3600;
  for (const Case& c : cases) {
    ScopedEnv locale("LC_ALL", c.locale);
    language_store().set_language(c.code);
    EXPECT_EQ(format_display_date(t, "0"), c.with_weekday) << c.code << " " << c.locale;
    EXPECT_EQ(format_display_date(t, "1"), c.without) << c.code << " " << c.locale;
  }
}

TEST_F(TimeTextsTest, TimesOutsideTheShownRangeAndOtherModesGiveNothing) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // 3650 days of 86400 seconds, the distance ahead of now up to which a date is shown.
  const int64_t ahead = 315360000;
  for (const char* code : {"en", "zh", "fr"}) {
    language_store().set_language(code);
    for (const char* mode : {"0", "1"}) {
      EXPECT_EQ(format_display_date(136999999, mode), "") << code;
      EXPECT_EQ(format_display_date(-1, mode), "") << code;
      // The formatter's clock may have moved on since now was read, so the upper limit is tested
      // 60 seconds to each side. The lower limit is fixed and tested to the second: 136999999
      // gives nothing, 137000000 a date.
      EXPECT_EQ(format_display_date(now + ahead + 60, mode), "") << code;
      EXPECT_NE(format_display_date(137000000, mode), "") << code;
      EXPECT_NE(format_display_date(now + ahead - 60, mode), "") << code;
    }
    // The time is within the range, so the empty text comes from the mode: neither "2" nor an
    // empty mode is one of the two that give a date.
    EXPECT_EQ(format_display_date(kSundayLate, "2"), "") << code;
    EXPECT_EQ(format_display_date(kSundayLate, ""), "") << code;
  }
  language_store().set_language("en");
  EXPECT_EQ(shown(137000000, "0"), " Sunday, May 5, 1974");
}

// Switching the language changes the names of the next date shown.
TEST_F(TimeTextsTest, SwitchingTheLanguageChangesTheNextDate) {
  language_store().set_language("en");
  EXPECT_EQ(shown(kSundayLate, "0"), " Sunday, January 5, 2020");
  language_store().set_language("fr");
  // Both the names and the order change, from month before day to day before month. Going back to
  // English then shows that no French name is kept.
  EXPECT_EQ(shown(kSundayLate, "0"), " dimanche 5 janvier 2020");
  language_store().set_language("en");
  EXPECT_EQ(shown(kSundayLate, "0"), " Sunday, January 5, 2020");
}

TEST(FormatDuration, MinutesOrHours) {
  // The edges of the format: 3599 is the last value without hours, 3600 the first with them. Hours
  // are not wrapped at a day, so 360000 seconds give 100:00:00, and 0 gives an empty text instead
  // of 00:00.
  struct Case {
    int seconds;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "00:01"},
      {59, "00:59"},
      {60, "01:00"},
      {3599, "59:59"},
      {3600, "01:00:00"},
      {3661, "01:01:01"},
      {86399, "23:59:59"},
      {360000, "100:00:00"},
  };
  for (const Case& c : cases) {
    // The old content shows that the output is replaced, also when the result is empty.
    std::string out = "stale";
    format_duration(&out, c.seconds);
    EXPECT_EQ(out, c.text) << c.seconds;
  }
}

}  // namespace
}  // namespace gallery
