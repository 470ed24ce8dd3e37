#include "base/view_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gallery_test {
namespace {

// Keys keep the number they were first given, through the table's growth,
// and unknown keys (the empty one too, until it is taken in) are not found.
TEST(ViewTableTest, KeysKeepTheirFirstNumberThroughGrowth) {
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back(std::to_string(i));
  gallery::ViewTable table(2);
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto [number, taken] = table.try_emplace(keys[i], static_cast<uint32_t>(i));
    EXPECT_TRUE(taken);
    EXPECT_EQ(number, i);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto [number, taken] = table.try_emplace(keys[i], 99999);
    EXPECT_FALSE(taken) << keys[i];
    EXPECT_EQ(number, i) << keys[i];
    const uint32_t* found = table.find(keys[i]);
    ASSERT_NE(found, nullptr) << keys[i];
    EXPECT_EQ(*found, i);
  }
  EXPECT_EQ(table.size(), keys.size());
  for (const char* absent : {"", "3000", "01", "1 "}) EXPECT_EQ(table.find(absent), nullptr);
  EXPECT_TRUE(table.try_emplace("", 7).second);
  ASSERT_NE(table.find(""), nullptr);
  EXPECT_EQ(*table.find(""), 7u);
}

}  // namespace
}  // namespace gallery_test
