/*
 * Looks up embedded files by number and checks their names and exact bytes.
 */
#include "platform/resource_table.h"

#include <gtest/gtest.h>

namespace gallery::platform {
// Declared outside the unnamed namespace, since inside it the name would mean a separate table
// private to this file and the link to the real one would fail.
extern const ResourceTable kTestResources;
namespace {

TEST(ResourceTable, EmbedsBytesExactly) {
  const EmbeddedResource* r = find_resource(7, kTestResources);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->name, "html/bom_crlf.html");
  EXPECT_EQ(r->bytes(), std::string_view("\xef\xbb\xbf<p>{$x}</p>\r\nline two\r\n"));
}

TEST(ResourceTable, EmptyFileAndBackslashName) {
  const EmbeddedResource* r = find_resource(9, kTestResources);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->name, "\\html\\empty.txt");
  EXPECT_EQ(r->size, 0u);
}

TEST(ResourceTable, UnknownIdIsMissing) {
  EXPECT_EQ(find_resource(8, kTestResources), nullptr);
  EXPECT_EQ(find_resource(0, kTestResources), nullptr);
}

}  // namespace
}  // namespace gallery::platform
