/*
 * Checks number reading at three levels of strictness. The bounded parser takes bare digits, the
 * whole-text readers also allow a sign and surrounding blanks, and the leading readers take the
 * number at the start and ignore the rest. The first two report failure by returning false, while
 * the leading readers have no such signal and answer 0 or the nearest integer limit.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <climits>
#include <cstdint>

namespace gallery_test {
namespace {

using gallery::leading_double;
using gallery::leading_int;
using gallery::leading_int64;
using gallery::parse_decimal;
using gallery::parse_whole_double;
using gallery::parse_whole_int64;

TEST(Decimal, ParseDecimalTakesDigitsWithinTheBoundOnly) {
  struct Case {
    const char* text;
    int64_t max;
    bool ok;
    int64_t value;
  };
  const Case cases[] = {
      {"0", INT64_MAX, true, 0},
      {"0042", INT64_MAX, true, 42},
      {"9223372036854775807", INT64_MAX, true, INT64_MAX},
      {"9223372036854775808", INT64_MAX, false, 0},  // overflow
      {"100", 99, false, 0},
      {"99", 99, true, 99},
      {"", INT64_MAX, false, 0},
      {" 5", INT64_MAX, false, 0},
      {"+5", INT64_MAX, false, 0},
      {"-5", INT64_MAX, false, 0},
      {"5x", INT64_MAX, false, 0},
      {"1e3", INT64_MAX, false, 0},
  };
  for (const Case& c : cases) {
    // No accepted text yields a negative value, so finding -7 afterwards proves that nothing was
    // stored.
    int64_t value = -7;
    EXPECT_EQ(parse_decimal(c.text, c.max, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : -7) << c.text;  // untouched on failure
  }
}

TEST(Decimal, WholeNumbersAllowBlanksAroundAndNothingElse) {
  int64_t i = 0;
  EXPECT_TRUE(parse_whole_int64(" \t-12 ", &i));
  EXPECT_EQ(i, -12);
  EXPECT_FALSE(parse_whole_int64("12 3", &i));
  EXPECT_FALSE(parse_whole_int64("", &i));
  // Twenty digits exceed the 64-bit range; this reader refuses them, where leading_int64 clamps.
  EXPECT_FALSE(parse_whole_int64("99999999999999999999", &i));
  double d = 0;
  EXPECT_TRUE(parse_whole_double(" 1.5 ", &d));
  EXPECT_EQ(d, 1.5);
  EXPECT_FALSE(parse_whole_double("1.5x", &d));
  EXPECT_FALSE(parse_whole_double("inf", &d));
  EXPECT_FALSE(parse_whole_double("nan", &d));
}

TEST(Decimal, LeadingNumbersReadLikeTheCFunctions) {
  struct Case {
    const char* text;
    int64_t as_int64;
    int as_int;
    double as_double;
  };
  // The integer readers stop at the "e" of "1e400" and give 1, while the double reader takes the
  // exponent, overflows and gives 0.
  const Case cases[] = {
      {"12abc", 12, 12, 12},
      {"  -3.75", -3, -3, -3.75},
      {"+8", 8, 8, 8},
      {"", 0, 0, 0},
      {"x1", 0, 0, 0},
      {"99999999999999999999", INT64_MAX, INT_MAX, 1e20},
      {"-99999999999999999999", INT64_MIN, INT_MIN, -1e20},
      {"inf", 0, 0, 0},
      {"1e400", 1, 1, 0},  // not finite as a double
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leading_int64(c.text), c.as_int64) << c.text;
    EXPECT_EQ(leading_int(c.text), c.as_int) << c.text;
    EXPECT_EQ(leading_double(c.text), c.as_double) << c.text;
  }
}

// A locale with "," as the decimal mark must not change what is read or
// written (the host process may set one).
TEST(Decimal, ThreadLocaleDoesNotChangeNumbers) {
  locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  ASSERT_NE(comma, static_cast<locale_t>(0)) << "no de_DE.UTF-8 locale: run tools/bootstrap";
  // uselocale changes the calling thread only. The previous locale must be put back before comma
  // is freed, as a locale in use may not be freed.
  locale_t previous = uselocale(comma);
  EXPECT_EQ(leading_double("48.8566"), 48.8566);
  EXPECT_EQ(gallery::to_decimal(-1234567), "-1234567");
  uselocale(previous);
  freelocale(comma);
  EXPECT_NE(gallery::c_locale(), static_cast<locale_t>(0));
}

}  // namespace
}  // namespace gallery_test
