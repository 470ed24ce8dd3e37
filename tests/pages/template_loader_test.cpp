/*
 * Loads templates and snippet files by resource id and checks that their bytes arrive unchanged:
 * byte-order marks, CR LF line ends and whole contents. Four snippet files are compared with their
 * sources on disk, the wider id lists are checked by pattern, and a small test table stands in for
 * the real resources in one test.
 */
#include "pages/template_loader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace gallery {
namespace platform {
// Declared outside the unnamed namespace and with extern, since a const object would otherwise be
// local to this file and need its value here.
extern const ResourceTable kTestResources;
}
namespace {

std::string read_source_file(const std::string& relative) {
  // Binary mode keeps CR LF from being folded into LF on Windows, which would spoil the byte
  // comparison.
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/../gallery/resources/" + relative,
                   std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TemplateLoader, SnippetFilesLoadByteForByte) {
  struct Case {
    uint16_t id;
    const char* file;
    const char* starts_with;
  } cases[] = {
      {1250, "html/comm.xml", "<?xml"},
      {1270, "html/index.xml", "<?xml"},
      {1280, "html/picture.xml", "\xEF\xBB\xBF<?xml"},  // the byte-order mark stays
      {1240, "html/admin.xml", "\xEF\xBB\xBF<?xml"},
  };
  for (const Case& c : cases) {
    std::string text = "stale";
    EXPECT_EQ(load_template(c.id, &text), 0);
    EXPECT_EQ(text, read_source_file(c.file)) << c.id;
    // A reverse search from position 0 can match at the very start or not at all, so 0 means
    // "begins with".
    EXPECT_EQ(text.rfind(c.starts_with, 0), 0u) << c.id;
    EXPECT_NE(text.find("\r\n"), std::string::npos) << c.id;
  }
}

// Every template begins with a byte-order mark but the calendar frame, the
// shared and index snippet files and the mail text.
TEST(TemplateLoader, TemplatesBeginWithTheByteOrderMark) {
  const uint16_t with_mark[] = {1005, 1010, 1020, 1025, 1030, 1040, 1050, 1060, 1070,
                                1080, 1100, 1110, 1120, 1130, 1140, 1150, 1160, 1170,
                                1180, 1190, 1200, 1210, 1230, 1240, 1280};
  for (uint16_t id : with_mark) {
    std::string text;
    EXPECT_EQ(load_template(id, &text), 0) << id;
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << id;
  }
  const uint16_t files[] = {1155, 1250, 1260, 1270};
  for (uint16_t id : files) {
    std::string text;
    EXPECT_EQ(load_template(id, &text), 0) << id;
    EXPECT_NE(text.rfind("\xEF\xBB\xBF", 0), 0u) << id;
  }
}

// Every template and snippet file as the library holds it: CR LF line ends,
// no line feed without its carriage return.
TEST(TemplateLoader, EveryTemplateHasCrLfLineEnds) {
  const uint16_t ids[] = {1005, 1010, 1020, 1025, 1030, 1040, 1050, 1060, 1070, 1080,
                          1100, 1110, 1120, 1130, 1140, 1150, 1155, 1160, 1170, 1180,
                          1190, 1200, 1210, 1230, 1240, 1250, 1260, 1270, 1280};
  for (uint16_t id : ids) {
    std::string text;
    EXPECT_EQ(load_template(id, &text), 0) << id;
    size_t lines = 0;
    size_t bare = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      ++lines;
      // The test for position 0 keeps the index from running below the text. "a\r\nb\n" gives 2
      // lines, 1 of them bare.
      if (at == 0 || text[at - 1] != '\r') ++bare;
    }
    // Without this an empty text would pass, having no bare line feed either.
    EXPECT_GT(lines, 0u) << id;
    EXPECT_EQ(bare, 0u) << id << ": " << bare << " of " << lines << " lines end in LF alone";
  }
}

TEST(TemplateLoader, KeepsMarkAndLineEndsOfAnyResource) {
  std::string text;
  read_text_source(7, platform::kTestResources, &text);
  EXPECT_EQ(text, "\xEF\xBB\xBF<p>{$x}</p>\r\nline two\r\n");
  // The text still holds resource 7 here, so this also shows that an empty result replaces old
  // content.
  read_text_source(9, platform::kTestResources, &text);
  EXPECT_EQ(text, "");
}

TEST(TemplateLoader, UnknownIdGivesEmptyText) {
  std::string text = "stale";
  // The return value is 0 for an unknown id too, so a caller can tell it by the empty text alone.
  EXPECT_EQ(load_template(4321, &text), 0);
  EXPECT_EQ(text, "");
  text = "stale";
  EXPECT_EQ(load_template(0, &text), 0);
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace gallery
