/*
 * Checks how locale names turn into Windows language ids and into a first day of the week, counted
 * from 0 for Monday to 6 for Sunday. The first two tests pass names straight to the lookups. The
 * fixture test instead writes LC_ALL, LC_MESSAGES, LC_TIME and LANG and then calls the user_
 * functions, which take no arguments. All four variables must be set before either call, or values
 * from the row before would still count.
 */
#include "platform/ui_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace gallery::platform {
namespace {

TEST(UiLanguage, WindowsLanguageIdOfLocaleName) {
  struct Case {
    const char* locale;
    // The low ten bits name the language and the bits above them the variant: 0x0409 and 0x0809
    // share 0x09 for English and differ in 1 against 2. The two sr_RS rows differ the same way, 10
    // against 9, so the "@latin" modifier has to be read, while "@euro" changes nothing.
    uint16_t id;
  } cases[] = {
      {"", 0x0409},
      {"C", 0x0409},
      {"POSIX", 0x0409},
      {"C.UTF-8", 0x0409},
      {"en_US.UTF-8", 0x0409},
      {"en_GB", 0x0809},
      {"EN-gb.utf8", 0x0809},  // dash and letter case tolerated
      {"zh_CN.GB18030", 0x0804},
      {"zh_TW.UTF-8", 0x0404},
      {"zh_HK", 0x0C04},
      {"zh", 0x0804},     // bare language: its default territory
      {"zh_XX", 0x0804},  // unknown territory: the language's default
      {"de_DE@euro", 0x0407},
      {"de_AT.UTF-8", 0x0C07},
      {"de", 0x0407},
      {"fr_FR", 0x040C},
      {"fr_CA", 0x0C0C},
      {"es_ES", 0x0C0A},
      {"es_MX", 0x080A},
      {"pt_BR", 0x0416},
      {"pt_PT", 0x0816},
      {"it_IT", 0x0410},
      {"ja_JP.eucJP", 0x0411},
      {"ko_KR.UTF-8", 0x0412},
      {"ru_RU.KOI8-R", 0x0419},
      {"nb_NO", 0x0414},
      {"sr_RS", 0x281A},
      {"sr_RS@latin", 0x241A},
      {"fil_PH", 0x0464},
      {"xx_YY", 0x0409},  // unknown language
  };
  for (const Case& c : cases) {
    EXPECT_EQ(language_id_for_locale(c.locale), c.id) << '"' << c.locale << '"';
  }
}

TEST(UiLanguage, FirstDayOfWeekOfLocaleName) {
  // Not the numbering of tm_wday, where Sunday is 0.
  constexpr int kMonday = 0, kSaturday = 5, kSunday = 6;
  struct Case {
    const char* locale;
    int first_day;
  } cases[] = {
      {"", kSunday},      {"C", kSunday},       {"en_US.UTF-8", kSunday}, {"en_GB", kMonday},
      {"en_AU", kSunday}, {"de_DE", kMonday},   {"fr_FR", kMonday},       {"fr_CA", kSunday},
      {"ru_RU", kMonday}, {"zh_CN", kMonday},   {"zh_TW", kSunday},       {"zh_HK", kSunday},
      {"zh", kMonday},    {"ja", kSunday},      {"ja_JP.UTF-8", kSunday}, {"ko_KR", kSunday},
      {"pt_BR", kSunday}, {"pt_PT", kMonday},   {"he_IL", kSunday},       {"hi_IN", kSunday},
      {"ar_SA", kSunday}, {"ar_EG", kSaturday}, {"fa_IR", kSaturday},     {"xx", kSunday},
      {"xx_DE", kMonday}, {"de_US", kSunday},  // the territory decides
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_day_of_week_for_locale(c.locale), c.first_day) << '"' << c.locale << '"';
  }
}

// Sets the locale variables for one test and puts the old values back.
class LocaleEnvironmentTest : public ::testing::Test {
 protected:
  // nullptr unsets the variable.
  void set(const char* lc_all, const char* lc_messages, const char* lc_time, const char* lang) {
    // All four are written, null included, so a value from the shell that runs the tests cannot
    // win over the one a row is about.
    lc_all_.set(lc_all);
    lc_messages_.set(lc_messages);
    lc_time_.set(lc_time);
    lang_.set(lang);
  }

  gallery_test::ScopedEnv lc_all_{"LC_ALL"};
  gallery_test::ScopedEnv lc_messages_{"LC_MESSAGES"};
  gallery_test::ScopedEnv lc_time_{"LC_TIME"};
  gallery_test::ScopedEnv lang_{"LANG"};
};

// LC_ALL comes first, then the variable of the category, then LANG. A row with LC_MESSAGES "de_DE"
// and LC_TIME "en_US" therefore gives 0x0407 but day 6. "C" in LC_ALL is a value, not a gap: it
// ends the search before zh_CN is reached.
TEST_F(LocaleEnvironmentTest, FirstSetVariableWins) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lc_time;
    const char* lang;
    uint16_t ui_language;
    int first_day;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, 0x0409, 6},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", 0x0407, 0},
      {"", "", "", "de_DE.UTF-8", 0x0407, 0},  // empty counts as unset
      {nullptr, "fr_FR", nullptr, "de_DE", 0x040C, 0},
      {nullptr, "de_DE", "en_US", "de_DE", 0x0407, 6},  // dates follow LC_TIME
      {nullptr, "en_US", "de_DE", "en_US", 0x0409, 0},
      {"ja_JP", "fr_FR", "de_DE", "de_DE", 0x0411, 6},  // LC_ALL overrides all
      {"C", "zh_CN", "zh_CN", "zh_CN", 0x0409, 6},
  };
  for (const Case& c : cases) {
    set(c.lc_all, c.lc_messages, c.lc_time, c.lang);
    // The dash tells an unset variable from an empty one, which prints as nothing.
    EXPECT_EQ(user_ui_language(), c.ui_language)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
        << (c.lang ? c.lang : "-");
    EXPECT_EQ(user_first_day_of_week(), c.first_day)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_time ? c.lc_time : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace gallery::platform
