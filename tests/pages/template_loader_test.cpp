#include "pages/template_loader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace gallery {
namespace platform {
extern const ResourceTable kTestResources;
}
namespace {

std::string read_source_file(const std::string& relative) {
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
    EXPECT_EQ(text.rfind(c.starts_with, 0), 0u) << c.id;
    EXPECT_NE(text.find("\r\n"), std::string::npos) << c.id;
  }
}

TEST(TemplateLoader, KeepsMarkAndLineEndsOfAnyResource) {
  std::string text;
  read_text_source(7, platform::kTestResources, &text);
  EXPECT_EQ(text, "\xEF\xBB\xBF<p>{$x}</p>\r\nline two\r\n");
  read_text_source(9, platform::kTestResources, &text);
  EXPECT_EQ(text, "");
}

TEST(TemplateLoader, UnknownIdGivesEmptyText) {
  std::string text = "stale";
  EXPECT_EQ(load_template(4321, &text), 0);
  EXPECT_EQ(text, "");
  text = "stale";
  EXPECT_EQ(load_template(0, &text), 0);
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace gallery
