/*
 * Checks the conversion between UTF-8 and wide strings in both directions, with one wide character
 * per code point, which takes a 32-bit wchar_t. The plain conversions turn what they cannot
 * represent into U+FFFD and carry on, while wide_to_utf8_exact returns false instead. Callers that
 * need the same text back, such as for a path, depend on that difference.
 */
#include "base/utf8_codec.h"

#include <gtest/gtest.h>

namespace gallery {
namespace {

struct DecodeCase {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

TEST(Utf8Codec, DecodesWellFormedText) {
  const DecodeCase cases[] = {
      {"empty", "", L""},
      {"ascii with NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"two bytes", "\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
      {"three bytes", "\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
      {"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
      {"last before surrogates", "\xED\x9F\xBF", L"\uD7FF"},
      {"first after surrogates", "\xEE\x80\x80", L"\uE000"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(utf8_to_wide(c.utf8), c.wide) << c.name;
    EXPECT_EQ(wide_to_utf8(c.wide), c.utf8) << c.name;
  }
}

// A byte that cannot start or continue a valid sequence gets a replacement of its own. C0 AF gives
// two because C0 never starts a character, and E0 80 AF gives three because 80 may not follow E0.
TEST(Utf8Codec, IllFormedSequencesBecomeReplacementCharacters) {
  const DecodeCase cases[] = {
      {"stray continuation", "a\x80z", L"a\uFFFDz"},
      {"two stray continuations", "\x80\xBF", L"\uFFFD\uFFFD"},
      {"overlong two bytes", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
      {"overlong four bytes", "\xF0\x80\x80\xAF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead F5", "\xF5\x80", L"\uFFFD\uFFFD"},
      {"byte FF", "x\xFFy", L"x\uFFFDy"},
      // A truncated sequence is one replacement; the next valid character
      // survives.
      {"truncated then ascii", "\xE4\xB8z", L"\uFFFDz"},
      {"truncated four-byte at end", "ok\xF0\x9F\x98", L"ok\uFFFD"},
      {"truncated then lead", "\xC3\xC3\xA9", L"\uFFFD\u00E9"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(utf8_to_wide(c.utf8), c.wide) << c.name;
  }
}

TEST(Utf8Codec, InvalidCodePointsEncodeAsReplacement) {
  const std::string replacement = "\xEF\xBF\xBD";
  std::wstring bad;
  bad.push_back(static_cast<wchar_t>(0xD800));
  bad.push_back(L'a');
  bad.push_back(static_cast<wchar_t>(0x110000));
  // As a 32-bit code point this is 0xFFFFFFFF, far above the last valid one.
  bad.push_back(static_cast<wchar_t>(-1));
  EXPECT_EQ(wide_to_utf8(bad), replacement + "a" + replacement + replacement);
}

TEST(Utf8Codec, ExactFormRefusesWhatIsNoScalarValue) {
  std::string out;
  EXPECT_TRUE(wide_to_utf8_exact(L"/a/\u00E9\U0001F600.krf", &out));
  EXPECT_EQ(out, "/a/\xC3\xA9\xF0\x9F\x98\x80.krf");
  // Both ends of the surrogate range, the first value past U+10FFFF and the largest 32-bit value.
  // What out holds after a refusal is not checked, so callers should not rely on it.
  for (uint32_t bad : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
    std::wstring wide = L"a";
    wide.push_back(static_cast<wchar_t>(bad));
    EXPECT_FALSE(wide_to_utf8_exact(wide, &out)) << bad;
  }
}

TEST(Utf8Codec, AnsiFormIsUtf8) {
  const std::wstring path = L"/photos/\u00E9t\u00E9/\U0001F600.jpg";
  EXPECT_EQ(wide_to_ansi(path), "/photos/\xC3\xA9t\xC3\xA9/\xF0\x9F\x98\x80.jpg");
  EXPECT_EQ(utf8_to_wide(wide_to_ansi(path)), path);
}

}  // namespace
}  // namespace gallery
