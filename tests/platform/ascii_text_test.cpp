// Case folding and trimming touch ASCII letters and blanks only: bytes of
// UTF-8 text and other white space pass as they are.
#include "platform/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

namespace gallery::platform {
namespace {

TEST(AsciiText, LowerFoldsAsciiCapitalsOnly) {
  struct Case {
    char in;
    char out;
  } cases[] = {
      {'A', 'a'},       {'Z', 'z'},       {'a', 'a'},
      {'0', '0'},       {'[', '['},        // 0x5b is not the capital of 0x7b
      {'@', '@'},                          // nor 0x40 of 0x60
      {'\xc3', '\xc3'}, {'\x84', '\x84'},  // bytes of UTF-8 "Ä" stay
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_lower(c.in), c.out) << static_cast<int>(c.in);
}

TEST(AsciiText, TrimDropsSpacesAndTabsAtBothEnds) {
  struct Case {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"  bytes=0-1\t", "bytes=0-1"}, {"\t \t", ""}, {"", ""}, {"a b", "a b"},  // inner blanks stay
      {"\r\nx\r\n", "\r\nx\r\n"},  // line breaks are no blanks here
      {"\xc2\xa0x", "\xc2\xa0x"},  // nor is a no-break space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(trim_spaces_and_tabs(c.text)), c.trimmed) << c.text;
  }
}

}  // namespace
}  // namespace gallery::platform
