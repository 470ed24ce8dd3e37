/*
 * Checks that utf8_to_wide decodes well-formed text and returns false for malformed bytes, and
 * that valid_utf8 turns the same malformed bytes into text which then decodes.
 */
#include "wide_text.h"

#include <gtest/gtest.h>

namespace gallery::host {
namespace {

TEST(WideText, DecodesUtf8) {
  std::wstring out;
  ASSERT_TRUE(utf8_to_wide("/tmp/a b.jpg", &out));
  EXPECT_EQ(out, L"/tmp/a b.jpg");
  ASSERT_TRUE(utf8_to_wide("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7", &out));
  // The camera character lies above U+FFFF, so it is one element where wchar_t has 32 bits.
  EXPECT_EQ(out, std::wstring({L'\u00E9', L'\u20AC', static_cast<wchar_t>(0x1F4F7)}));
  ASSERT_TRUE(utf8_to_wide("", &out));
  EXPECT_TRUE(out.empty());
}

TEST(WideText, RefusesInvalidSequences) {
  const char* bad[] = {
      "\x80",              // stray continuation
      "\xC3",              // cut short
      "\xC3(",             // no continuation
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong "/"
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF",
  };
  for (const char* b : bad) {
    std::wstring out;
    EXPECT_FALSE(utf8_to_wide(b, &out)) << testing::PrintToString(b);
    std::wstring fixed;
    EXPECT_TRUE(utf8_to_wide(valid_utf8(b), &fixed)) << testing::PrintToString(b);
  }
  // Both bytes of the overlong pair become underscores, while the valid two-byte character after
  // them stays.
  EXPECT_EQ(valid_utf8("a\xC0\xAF\xC3\xA9"), "a__\xC3\xA9");
}

}  // namespace
}  // namespace gallery::host
