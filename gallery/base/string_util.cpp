/*
 * Cuts parameters out of request URLs, decodes them, escapes data for HTML, URLs and scripts, and
 * edits and prints small texts. get_query_param returns raw values, and decoding is a separate
 * step that must come after it, or an encoded "&" or "=" would be taken for a separator. Nothing
 * is kept between calls, but format_number changes the calling thread's locale for the length of
 * one print.
 */
#include "base/string_util.h"

#include <locale.h>
#include <stdio.h>
#include <time.h>

#include <charconv>
#include <climits>

#include "base/decimal.h"
#include "base/utf8_codec.h"
#include "platform/ascii_text.h"
#include "platform/root_folder.h"

namespace gallery {
namespace {

// Takes both letter cases, unlike the reader inside hex_to_bytes; the -1 is how decode_percent
// recognizes a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value holding a NUL, plain or escaped, decodes to the empty text: read
// up to the NUL, as a C string would, it could name something else ("1%00"
// would be the id 1), so it is refused whole.
void decode_percent(std::string* text, bool plus_is_blank) {
  const std::string& in = *text;
  std::string out;
  out.reserve(in.size());
  const size_t n = in.size();
  size_t i = 0;
  for (; i < n; ++i) {
    const char c = in[i];
    if (c == '\0') break;
    if (c == '+' && plus_is_blank) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < n) {
      // Two more characters are certain to exist here; a "%" among the last two characters is
      // copied as plain text instead, so "%4" stays "%4".
      const int high = hex_value(in[i + 1]);
      const int low = hex_value(in[i + 2]);
      if (high >= 0 && low >= 0) {
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') break;
        out.push_back(byte);
        // Together with the loop's own step this moves past the escape, so a decoded byte is not
        // decoded again: "%2541" becomes "%41", not "A".
        i += 2;
      } else {
        // Only the "%" is consumed; the characters after it are looked at afresh, so "%%41"
        // becomes "%A".
        out.push_back('%');
      }
    } else {
      out.push_back(c);
    }
  }
  if (i < n) out.clear();  // stopped at a NUL
  text->swap(out);
}

template <typename Str, typename View>
void replace_first_in(View from, View to, Str* text) {
  // An empty `from` would be found at offset 0, and `to` would be inserted at the front.
  if (from.empty() || from == to) return;
  const size_t at = text->find(from);
  if (at != Str::npos) text->replace(at, from.size(), to);
}

// The HTML entity for one character of the text/attribute set, or nullptr.
const char* html_entity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    case '{': return "&#123;";
    default: return nullptr;
  }
}

// Walks the source and not the output, so the "&" of an inserted entity is not escaped a second
// time.
std::string escape_html_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const char* entity = html_entity(c);
    if (entity) {
      out += entity;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

const char kHexUpper[] = "0123456789ABCDEF";

void append_js_unicode_escape(unsigned value, std::string* out) {
  out->append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHexUpper[(value >> shift) & 0xF]);
}

// The longest 64-bit value takes 20 characters with its sign, so the buffer cannot run out and the
// error code needs no check. to_chars writes no closing NUL, hence the length taken from
// result.ptr.
template <typename Int>
std::string integer_text(Int value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

}  // namespace

// The "&" put before both query and key lets the first parameter match like the others and keeps
// "act=" from matching inside "fact=". With "act=list&id=5" the searched text is "&act=list&id=5":
// the key is found at 0, the value begins at 5, the next "=" is at 12, and "list&id" is cut at its
// last "&" to "list".
int get_query_param(std::string_view key, std::string* value, std::string_view query, int start) {
  value->clear();
  if (start < 0) return -1;
  std::string text;
  text.reserve(query.size() + 1);
  text.push_back('&');
  text.append(query);
  std::string needle;
  needle.reserve(key.size() + 1);
  needle.push_back('&');
  needle.append(key);
  const size_t found = text.find(needle, static_cast<size_t>(start));
  if (found == std::string::npos) return -1;
  const size_t begin = found + needle.size();
  // The offset is returned as an int, where a larger one could turn negative.
  if (begin > static_cast<size_t>(INT_MAX)) return -1;
  const size_t equals = text.find('=', begin);
  std::string_view rest = std::string_view(text).substr(
      begin, equals == std::string::npos ? std::string::npos : equals - begin);
  // The last "&" separates the value from the name of the next parameter, so a raw "&" before it
  // stays in the value: "t=a&b&id=1" gives "a&b". With no later "=" the cut still applies, and
  // "t=a&b" gives "a".
  const size_t last_amp = rest.rfind('&');
  if (last_amp != std::string_view::npos) rest = rest.substr(0, last_amp);
  value->assign(rest);
  return static_cast<int>(begin);
}

std::string query_value(std::string_view key, std::string_view query) {
  std::string value;
  get_query_param(key, &value, query, 0);
  return value;
}

std::string collect_query_values(std::string_view key, std::string* out, std::string_view query) {
  out->clear();
  std::string value;
  int position = 0;
  for (int i = 0; i < 100; ++i) {
    // The returned offset counts in "&" + query, the same text the next call builds again, so it
    // can be passed back as the start and each round moves past the key just matched.
    position = get_query_param(key, &value, query, position);
    if (position < 0) break;
    out->append(value);
    out->push_back(',');
  }
  // Removes the comma after the last value and also those of empty values at the end: "a" and two
  // empty ones give "a". Empty values further forward keep their commas.
  if (!out->empty()) trim_right_chars(",", out);
  return *out;
}

std::string url_decode_form(std::string* text, int html) {
  decode_percent(text, true);
  // Copied between decoding and escaping, so the two results can differ: with html set, "a%26b"
  // leaves "a&amp;b" in *text and returns "a&b".
  std::string decoded = *text;
  if (html != 0) html_escape(text);
  return decoded;
}

std::string url_decode(std::string* text) {
  decode_percent(text, false);
  return *text;
}

// The query is cut off first, so slashes inside it cannot be mistaken for the end of the scheme or
// the start of the path: "//h/a?u=//x" gives host "h", path "/a" and query "u=//x".
void split_request_url(std::string_view url, std::string* host, std::string* path,
                       std::string* query) {
  std::string_view rest = url;
  const size_t question = url.find('?');
  if (question == std::string_view::npos) {
    query->clear();
  } else {
    query->assign(url.substr(question + 1));
    rest = url.substr(0, question);
  }
  const size_t scheme_end = rest.find("//");
  if (scheme_end != std::string_view::npos) rest = rest.substr(scheme_end + 2);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    path->assign(rest);
  } else {
    host->assign(rest.substr(0, slash));
    path->assign(rest.substr(slash));
  }
}

std::string replace_first(std::string_view from, std::string_view to, std::string* text) {
  replace_first_in(from, to, text);
  return *text;
}

std::wstring replace_first_wide(std::wstring_view from, std::wstring_view to, std::wstring* text) {
  replace_first_in(from, to, text);
  return *text;
}

std::string replace_file_extension(std::string_view from, std::string_view to, std::string* path) {
  // Requiring the path to be longer than `from` keeps `at` at 1 or more, so the character before
  // the extension can be read below.
  if (from.empty() || path->size() <= from.size()) return *path;
  const size_t at = path->size() - from.size();
  if (path->compare(at, from.size(), from) != 0) return *path;
  const char before = (*path)[at - 1];
  if (before == '/' || before == '\\') return *path;  // a bare ".mp4" is no extension
  path->replace(at, from.size(), to);
  return *path;
}

std::string replace_all(std::string_view from, std::string_view to, std::string* text) {
  // An empty `from` would match without moving `done` forward, and the loop below would never end.
  if (from.empty() || from == to) return *text;
  size_t at = text->find(from);
  if (at == std::string::npos) return *text;
  // Built in one pass: page templates are large and hold many placeholders.
  std::string out;
  out.reserve(text->size());
  size_t done = 0;
  while (at != std::string::npos) {
    out.append(*text, done, at - done);
    out.append(to);
    done = at + from.size();
    // Searches the untouched source from behind the last match, so inserted text is not searched:
    // "a" to "aa" turns "aXa" into "aaXaa".
    at = text->find(from, done);
  }
  out.append(*text, done, std::string::npos);
  text->swap(out);
  return *text;
}

std::string trim_left_chars(std::string_view set, std::string* text) {
  const size_t first = text->find_first_not_of(set);
  if (first == std::string::npos) {
    text->clear();
  } else {
    text->erase(0, first);
  }
  return *text;
}

std::string trim_right_chars(std::string_view set, std::string* text) {
  const size_t last = text->find_last_not_of(set);
  if (last == std::string::npos) {
    text->clear();
  } else {
    text->erase(last + 1);
  }
  return *text;
}

std::string trim_chars(std::string_view set, std::string* text) {
  // The order does not change the result; trimming the right end first leaves fewer bytes for the
  // left erase to move.
  trim_right_chars(set, text);
  return trim_left_chars(set, text);
}

std::string to_lower(std::string* text) {
  for (char& c : *text) {
    // An explicit ASCII range does not depend on the locale and leaves the bytes of multi-byte
    // UTF-8 characters alone.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return *text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Equal lengths are also what makes b[i] valid in the loop over a.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (platform::ascii_lower(a[i]) != platform::ascii_lower(b[i])) return false;
  }
  return true;
}

void split_string(std::string_view delimiters, bool drop_empty, std::string_view filler,
                  std::vector<std::string>* out, std::string_view text) {
  out->clear();
  // Without this an empty text would still yield one empty field from the last add_field.
  if (text.empty() || delimiters.empty()) return;
  auto add_field = [&](std::string_view field) {
    if (!field.empty()) {
      out->emplace_back(field);
    } else if (!drop_empty) {
      out->emplace_back(filler);
    }
  };
  size_t field_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (delimiters.find(text[i]) != std::string_view::npos) {
      add_field(text.substr(field_start, i - field_start));
      field_start = i + 1;
    }
  }
  // The text behind the last delimiter is a field too, even when empty: "a,,b," split at "," gives
  // four fields, the second and fourth being `filler`, or just "a" and "b" with drop_empty.
  add_field(text.substr(field_start));
}

int hex_to_bytes(unsigned char* out, size_t capacity, std::string_view hex) {
  auto lower_hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  // An odd last digit is ignored: "4aZZ7" writes 0x4A and 0. Bytes of `out` beyond the pairs keep
  // their old content.
  const size_t pairs = hex.size() / 2;
  for (size_t i = 0; i < pairs && i < capacity; ++i) {
    const int high = lower_hex(hex[2 * i]);
    const int low = lower_hex(hex[2 * i + 1]);
    out[i] = (high >= 0 && low >= 0) ? static_cast<unsigned char>(high * 16 + low) : 0;
  }
  return 0;
}

std::string html_escape(std::string* text) {
  std::string out;
  out.reserve(text->size());
  for (char c : *text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  text->swap(out);
  return *text;
}

std::string escape_html_text(std::string_view text) { return escape_html_full(text); }

// Escaping both quote styles and "&" is what keeps a quoted attribute value
// closed, so the text set serves here too.
std::string escape_html_attribute(std::string_view text) { return escape_html_full(text); }

std::string escape_url_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      // Where char is signed, a byte from 0x80 up is negative, and shifting it would index outside
      // the digit table; as unsigned, 0xC3 gives "%C3".
      const unsigned char byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHexUpper[byte >> 4]);
      out.push_back(kHexUpper[byte & 0xF]);
    }
  }
  return out;
}

std::string escape_js_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a negative char would pass the c < 0x20 test below and every non-ASCII
    // byte would be escaped on its own.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 (E2 80 A8/A9) end a line inside older script
    // parsers, which would end the string literal.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      append_js_unicode_escape(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029,
                               &out);
      i += 2;
      continue;
    }
    if (c == '\\') {
      out.append("\\\\");
    } else if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&' ||
               c == '{') {
      // \uXXXX rather than \" or \': the result must stay inert when the
      // browser decodes an event attribute before running it.
      append_js_unicode_escape(c, &out);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string format_number(std::string* out, const char* format, float value) {
  char buffer[100];
  buffer[0] = '\0';
  const locale_t c_numbers = c_locale();
  locale_t previous = static_cast<locale_t>(0);
  // snprintf takes the decimal point from the locale, so 1.5 could print as "1,5". uselocale
  // affects the calling thread alone. If c_locale() gives none, `previous` stays 0 and the restore
  // is skipped as well.
  if (c_numbers != static_cast<locale_t>(0)) previous = uselocale(c_numbers);
  // The format must consume exactly one double. A longer result is cut to the buffer, not refused.
  int written = snprintf(buffer, sizeof(buffer), format, static_cast<double>(value));
  if (previous != static_cast<locale_t>(0)) uselocale(previous);
  if (written < 0) buffer[0] = '\0';
  out->assign(buffer);
  return *out;
}

std::string int_to_string(std::string* out, int value) {
  *out = integer_text(value);
  return *out;
}

std::string int64_to_string(std::string* out, int64_t value) {
  *out = integer_text(value);
  return *out;
}

std::string format_ymd(int64_t t, std::string* out) {
  out->clear();
  const int64_t now = static_cast<int64_t>(time(nullptr));
  // Dates before 1970 (negative times) are real dates; years before 1 are not.
  constexpr int64_t kFirstDayOfYear1 = -62135596800;
  // Both limits are inclusive, and the lower one prints as 0001-01-01. The check comes before the
  // conversion, so the year printed below is at least 1.
  if (t < kFirstDayOfYear1 || t > now + 630720000) return *out;
  const time_t seconds = static_cast<time_t>(t);
  struct tm utc;
  if (gmtime_r(&seconds, &utc) == nullptr) return *out;
  char buffer[32];
  // tm_year counts from 1900 and tm_mon from 0: t = 0 has 70 and 0 and prints 1970-01-01, while t
  // = -1 prints 1969-12-31.
  const int n = snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d", utc.tm_year + 1900,
                         utc.tm_mon + 1, utc.tm_mday);
  if (n > 0 && static_cast<size_t>(n) < sizeof(buffer)) out->assign(buffer, static_cast<size_t>(n));
  return *out;
}

std::wstring root_folder_wide(std::wstring* out) {
  *out = utf8_to_wide(platform::root_folder());
  return *out;
}

std::string root_folder_ansi(std::string* out) {
  // File names are bytes on Linux; the narrow form is the path as it stands.
  *out = platform::root_folder();
  return *out;
}

}  // namespace gallery
