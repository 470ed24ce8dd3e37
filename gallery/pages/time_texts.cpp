/*
 * Turns a time stamp into a date line and a number of seconds into clock digits. The date line is
 * not finished text: weekday and month names, and the Chinese and Japanese unit words, are left as
 * translation marks. The current language's code decides only their order and the punctuation, so
 * a later step has to translate the marks.
 */
#include "pages/time_texts.h"

#include <cstdio>
#include <ctime>

#include "pages/language_store.h"
#include "platform/time_zone.h"
#include "platform/ui_language.h"

namespace gallery {

namespace {

constexpr int64_t kEarliestShownTime = 137000000;
constexpr int64_t kLatestShownAhead = 315360000;  // 3650 days
constexpr uint16_t kUsEnglish = 0x0409;

// Matches anywhere in the code, so the order of the tests below counts: the first part found picks
// the layout.
bool has(const std::string& code, const char* part) { return code.find(part) != std::string::npos; }

}  // namespace

// Mode "0" includes the weekday and "1" leaves it out; any other mode gives an empty text, as does
// a time that is out of range or cannot be converted.
std::string format_display_date(int64_t t, std::string mode) {
  const bool with_weekday = mode == "0";
  if (!with_weekday && mode != "1") return "";
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Both limits are themselves still shown. The upper one moves with the clock, so a time refused
  // now may be accepted later.
  if (t < kEarliestShownTime || t > now + kLatestShownAhead) return "";

  std::tm fields{};
  if (!platform::local_time(static_cast<time_t>(t), &fields)) return "";
  if (fields.tm_mon < 0 || fields.tm_mon > 11) return "";
  const int year = fields.tm_year + 1900;
  const int month = fields.tm_mon + 1;
  const int day = fields.tm_mday;
  // Weekdays count from 0 for Sunday, while months were raised to 1 to 12, and the marks use these
  // numbers. Tuesday, 5 March 2024 gives day2 and month3, in Spanish " {'day2'|@translate} 5 de
  // {'month3'|@translate} de 2024".
  const int weekday = fields.tm_wday;

  const std::string code = language_store().current_language();
  char text[260];
  int n;
  if (has(code, "zh")) {
    n = with_weekday ? std::snprintf(text, sizeof text,
                                     " %04d{'Year'|@translate}%d{'Month'|@translate}"
                                     "%d{'Day'|@translate}, {'day%d'|@translate}",
                                     year, month, day, weekday)
                     : std::snprintf(text, sizeof text,
                                     " %04d{'Year'|@translate}%d{'Month'|@translate}"
                                     "%d{'Day'|@translate}",
                                     year, month, day);
  } else if (has(code, "ja")) {
    n = with_weekday ? std::snprintf(text, sizeof text,
                                     " %04d{'Year'|@translate}%d{'Month'|@translate}"
                                     "%d{'Day'|@translate}{'day%d'|@translate}",
                                     year, month, day, weekday)
                     : std::snprintf(text, sizeof text,
                                     " %04d{'Year'|@translate}%d{'Month'|@translate}"
                                     "%d{'Day'|@translate}",
                                     year, month, day);
  } else if (has(code, "es")) {
    n = with_weekday ? std::snprintf(text, sizeof text,
                                     " {'day%d'|@translate} %d de {'month%d'|@translate} de %04d",
                                     weekday, day, month, year)
                     : std::snprintf(text, sizeof text, " %d de {'month%d'|@translate} de %04d",
                                     day, month, year);
  } else if (has(code, "fr")) {
    n = with_weekday
            ? std::snprintf(text, sizeof text,
                            " {'day%d'|@translate} %d {'month%d'|@translate} %04d", weekday, day,
                            month, year)
            : std::snprintf(text, sizeof text, " %d {'month%d'|@translate} %04d", day, month, year);
  } else if (has(code, "ru")) {
    // For the remaining languages the system's interface language decides too: day first unless it
    // is US English. Codes with "de" or "it" skip this branch and put the month first either way.
    n = with_weekday
            ? std::snprintf(text, sizeof text,
                            " {'day%d'|@translate}, %d {'month%d'|@translate} %04d", weekday, day,
                            month, year)
            : std::snprintf(text, sizeof text, " %d {'month%d'|@translate} %04d", day, month, year);
  } else if (platform::user_ui_language() != kUsEnglish && !has(code, "de") && !has(code, "it")) {
    n = with_weekday ? std::snprintf(text, sizeof text,
                                     " {'day%d'|@translate}, %d {'month%d'|@translate}, %04d",
                                     weekday, day, month, year)
                     : std::snprintf(text, sizeof text, " %d {'month%d'|@translate}, %04d", day,
                                     month, year);
  } else {
    n = with_weekday ? std::snprintf(text, sizeof text,
                                     " {'day%d'|@translate}, {'month%d'|@translate} %d, %04d",
                                     weekday, month, day, year)
                     : std::snprintf(text, sizeof text, " {'month%d'|@translate} %d, %04d", month,
                                     day, year);
  }
  if (n < 0) return "";
  return text;
}

// Zero gives an empty text, not "00:00". Hours appear only from 3600 seconds on: 125 gives
// "02:05", and 3725 splits into 1, 2 and 5 and gives "01:02:05".
void format_duration(std::string* out, int seconds) {
  out->clear();
  if (seconds == 0) return;
  const int hours = seconds / 3600;
  const int minutes = seconds % 3600 / 60;
  const int rest = seconds % 60;
  char text[64];
  if (hours <= 0) {
    std::snprintf(text, sizeof text, "%02d:%02d", minutes, rest);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, rest);
  }
  *out = text;
}

}  // namespace gallery
