/*
 * Reads and writes numbers in text without regard to the process locale, mainly through from_chars
 * and to_chars. The parse functions demand that the whole text be a number and leave the output
 * untouched on failure, while the leading functions read a prefix, ignore what follows and return
 * 0 when no number is there.
 */
#include "base/decimal.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace gallery {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, which must outlive it.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool parse_decimal(std::string_view text, int64_t max, int64_t* value) {
  if (text.empty()) return false;
  // from_chars would accept a minus sign, so the digits are checked first.
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  int64_t parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  if (parsed > max) return false;
  *value = parsed;
  return true;
}

bool parse_whole_int64(std::string_view text, int64_t* value) {
  text = trim_blanks(text);
  if (text.empty()) return false;
  int64_t parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  *value = parsed;
  return true;
}

bool parse_whole_double(std::string_view text, double* value) {
  text = trim_blanks(text);
  if (text.empty()) return false;
  double parsed = 0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  // from_chars also reads "inf" and "nan", which are refused here.
  if (!std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

int64_t leading_int64(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  uint64_t value = 0;
  // The magnitude is gathered unsigned, because the negative range reaches one further than the
  // positive.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps. Once value equals limit, further digits keep it
    // there.
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  // Negating 2^63 as a signed number would overflow, so that magnitude is answered directly.
  if (negative) return value == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

int leading_int(std::string_view text) {
  const int64_t value = leading_int64(text);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double leading_double(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  // from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

std::string to_decimal(int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminating
  // zero, so the string is built from the end pointer.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

locale_t c_locale() {
  // Created once on first use and shared, so callers must not free it.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace gallery
