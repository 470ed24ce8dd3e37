/*
 * Runs parse_byte_range over a table of Range headers and file sizes. A single range that overlaps
 * the file is partial, one that selects no byte of it is unsatisfiable, and a header that is
 * empty, malformed, reversed, multiple or in another unit means the whole file.
 */
#include "byte_range.h"

#include <gtest/gtest.h>

namespace gallery::host {
namespace {

TEST(ByteRange, SingleRangesAgainstTheFileSize) {
  struct Case {
    const char* header;
    uint64_t size;
    RangeKind kind;
    // Both ends are inclusive: the last 10 of 100 bytes are 90 to 99.
    uint64_t first, last;
  } cases[] = {
      {"bytes=2-5", 100, RangeKind::kPartial, 2, 5},
      {"bytes=0-", 100, RangeKind::kPartial, 0, 99},
      {"bytes=90-", 100, RangeKind::kPartial, 90, 99},
      {"bytes=99-200", 100, RangeKind::kPartial, 99, 99},  // end cut to the file
      {"bytes=-10", 100, RangeKind::kPartial, 90, 99},
      {"bytes=-500", 100, RangeKind::kPartial, 0, 99},
      {"bytes= 2 - 5 ", 100, RangeKind::kPartial, 2, 5},
      {"bytes=100-", 100, RangeKind::kUnsatisfiable, 0, 0},
      {"bytes=200-300", 100, RangeKind::kUnsatisfiable, 0, 0},
      {"bytes=-0", 100, RangeKind::kUnsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::kUnsatisfiable, 0, 0},
      {"bytes=-5", 0, RangeKind::kUnsatisfiable, 0, 0},
      {"", 100, RangeKind::kWhole, 0, 0},
      {"bytes=5-2", 100, RangeKind::kWhole, 0, 0},
      {"bytes=0-1,5-6", 100, RangeKind::kWhole, 0, 0},
      {"items=0-5", 100, RangeKind::kWhole, 0, 0},
      {"bytes=a-5", 100, RangeKind::kWhole, 0, 0},
      {"bytes=-", 100, RangeKind::kWhole, 0, 0},
      {"bytes=5", 100, RangeKind::kWhole, 0, 0},
      {"bytes=99999999999999999999999-", 100, RangeKind::kWhole, 0, 0},
  };
  for (const Case& c : cases) {
    ByteRange r = parse_byte_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    // The bounds count only for a partial range; the zeros in the other rows are placeholders that
    // are not compared.
    if (r.kind != RangeKind::kPartial) continue;
    EXPECT_EQ(r.first, c.first) << c.header;
    EXPECT_EQ(r.last, c.last) << c.header;
  }
}

}  // namespace
}  // namespace gallery::host
