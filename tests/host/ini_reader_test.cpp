/*
 * Pins down how one value is looked up in INI text and in an INI file. Section and key match in
 * either case, and a byte order mark, CRLF and blanks around the value are dropped. A key present
 * with nothing after its equals sign gives an empty string, not the fallback.
 */
#include "ini_reader.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace gallery::host {
namespace {

TEST(IniReader, FindsTheKeyInItsSection) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"[gallery]\npub_default=0\n", "0"},
      {"\xEF\xBB\xBF[gallery]\r\npub_default=0\r\n", "0"},
      {"[Gallery]\nPUB_DEFAULT = 0 \n", "0"},
      {"[other]\npub_default=0\n[gallery]\npub_default=1\n", "1"},
      {"[gallery]\n; pub_default=0\nx=1\n", "fallback"},
      {"pub_default=0\n", "fallback"},  // outside any section
      {"[gallery]\npub_default=\n", ""},
      {"[gallery]\npub_default=a=b\n", "a=b"},
      {"[gallery]\npub_default", "fallback"},
      {"", "fallback"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini_value(c.text, "gallery", "pub_default", "fallback"), c.expected)
        << testing::PrintToString(c.text);
}

// The fallback "1" differs from the stored "0", so the second answer can only come from the file.
TEST(IniReader, MissingFileGivesTheFallback) {
  TempFolder tmp;
  EXPECT_EQ(ini_file_value(tmp.path() + "/none.ini", "gallery", "pub_default", "1"), "1");
  std::string path = tmp.write("g.ini", "[gallery]\npub_default=0\n");
  EXPECT_EQ(ini_file_value(path, "gallery", "pub_default", "1"), "0");
}

}  // namespace
}  // namespace gallery::host
