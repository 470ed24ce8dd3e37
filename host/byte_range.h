// The one byte range of a Range header that the host answers for a file of
// known size (cpp-httplib 0.11 applies ranges without checking them against
// the size, so the host decides itself).
#pragma once

#include <cstdint>
#include <string_view>

namespace gallery::host {

enum class RangeKind {
  kWhole,          // no usable Range header (absent, malformed, several ranges): 200
  kPartial,        // one satisfiable range: 206
  kUnsatisfiable,  // one range that starts past the end: 416
};

struct ByteRange {
  RangeKind kind = RangeKind::kWhole;
  uint64_t first = 0;  // for kPartial: first and last byte, inclusive
  uint64_t last = 0;
};

// "bytes=a-b", "bytes=a-" and "bytes=-n" against a file of `size` bytes; an
// end past the file is cut to its last byte.
ByteRange parse_byte_range(std::string_view header, uint64_t size);

}  // namespace gallery::host
