/*
 * Turns a file's stat data into an entity tag and an HTTP date, and decides from a request's
 * conditional headers whether the browser's copy still holds. The tag and the date come from the
 * same stat, so both describe one state of the file. Dates are written and read in GMT, and text
 * that cannot be parsed counts as changed.
 */
#include "file_validators.h"

#include <time.h>

#include <cstdio>

#include "platform/ascii_text.h"

namespace gallery::host {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The digits of text[at, at + count) as a number, or -1.
int digits(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The opaque part of an entity tag ("W/" and the quotes dropped).
std::string_view opaque_tag(std::string_view tag) {
  tag = platform::trim_spaces_and_tabs(tag);
  // Only the weak prefix goes; the quotes stay, so both sides of a comparison must carry them.
  if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
  return tag;
}

}  // namespace

FileValidators validators_of(const struct stat& st) {
  char tag[64];
  // Nine hex digits hold any nanosecond count, so seconds and nanoseconds cannot run together:
  // 4096 bytes at 1 s and 5 ns give "1000-1000000005".
  snprintf(tag, sizeof tag, "\"%llx-%llx%09lx\"", static_cast<unsigned long long>(st.st_size),
           static_cast<unsigned long long>(st.st_mtim.tv_sec),
           static_cast<unsigned long>(st.st_mtim.tv_nsec));
  FileValidators out;
  out.entity_tag = tag;
  out.modified = static_cast<int64_t>(st.st_mtim.tv_sec);
  out.last_modified = http_date(out.modified);
  return out;
}

std::string http_date(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char text[64];
  snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7],
           tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
           tm.tm_sec);
  return text;
}

bool parse_http_date(std::string_view text, int64_t* seconds) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  text = platform::trim_spaces_and_tabs(text);
  // The length is tested first, which keeps every fixed position below within the text.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT" ||
      text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':')
    return false;
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (text.substr(8, 3) == kMonths[i]) month = i;
  struct tm tm {};
  tm.tm_mday = digits(text, 5, 2);
  tm.tm_year = digits(text, 12, 4) - 1900;
  tm.tm_hour = digits(text, 17, 2);
  tm.tm_min = digits(text, 20, 2);
  tm.tm_sec = digits(text, 23, 2);
  tm.tm_mon = month;
  // A failed digits() gives -1, or -1901 for the year, so these range checks also catch
  // non-digits. Second 60 admits a leap second.
  if (month < 0 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_year < 0 || tm.tm_hour < 0 ||
      tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59 || tm.tm_sec < 0 || tm.tm_sec > 60)
    return false;
  *seconds = static_cast<int64_t>(timegm(&tm));
  return true;
}

bool is_unchanged(const Conditions& conditions, const FileValidators& validators) {
  if (conditions.if_none_match) {
    std::string_view own = opaque_tag(validators.entity_tag);
    std::string_view list = *conditions.if_none_match;
    if (platform::trim_spaces_and_tabs(list) == "*") return true;
    // Splitting at commas is enough, since the host's own tags hold none.
    while (!list.empty()) {
      size_t comma = list.find(',');
      if (opaque_tag(list.substr(0, comma)) == own) return true;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    // A tag list that does not match settles it; the date is not consulted.
    return false;
  }
  // Equal seconds count as unchanged: modified 100 against since 100 is true, against 99 false.
  int64_t since = 0;
  return conditions.if_modified_since && parse_http_date(*conditions.if_modified_since, &since) &&
         validators.modified <= since;
}

}  // namespace gallery::host
