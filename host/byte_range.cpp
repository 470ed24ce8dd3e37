/*
 * Reduces a Range header to one decision for a file of known size: send it whole, send one
 * inclusive span, or refuse. Malformed input falls back to the whole file; only a well-formed
 * range that selects no byte is unsatisfiable.
 */
#include "byte_range.h"

#include <charconv>

#include "platform/ascii_text.h"

namespace gallery::host {
namespace {

// A non-empty run of decimal digits only.
bool parse_number(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // Trailing characters, as in "12x", leave ptr short of the end; a value beyond 64 bits sets ec.
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

ByteRange parse_byte_range(std::string_view header, uint64_t size) {
  ByteRange whole;
  header = platform::trim_spaces_and_tabs(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return whole;
  std::string_view ranges = platform::trim_spaces_and_tabs(header.substr(kUnit.size()));
  if (ranges.find(',') != std::string_view::npos) return whole;
  size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view from = platform::trim_spaces_and_tabs(ranges.substr(0, dash));
  std::string_view to = platform::trim_spaces_and_tabs(ranges.substr(dash + 1));

  ByteRange range;
  range.kind = RangeKind::kPartial;
  if (from.empty()) {  // the last n bytes
    uint64_t n = 0;
    if (!parse_number(to, &n)) return whole;
    if (n == 0 || size == 0) return {RangeKind::kUnsatisfiable, 0, 0};
    // With size 1000, "-200" gives 800 to 999 and "-5000" gives 0 to 999; the comparison keeps the
    // subtraction from wrapping.
    range.first = n >= size ? 0 : size - n;
    range.last = size - 1;
    return range;
  }
  if (!parse_number(from, &range.first)) return whole;
  if (to.empty()) {
    // An empty file has no last byte: 0 avoids wrapping, and the check on first below then refuses
    // the range.
    range.last = size == 0 ? 0 : size - 1;
  } else {
    if (!parse_number(to, &range.last) || range.last < range.first) return whole;
    if (size > 0 && range.last >= size) range.last = size - 1;
  }
  if (range.first >= size) return {RangeKind::kUnsatisfiable, 0, 0};
  return range;
}

}  // namespace gallery::host
