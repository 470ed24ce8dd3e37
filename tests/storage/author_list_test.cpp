// The author list of the advanced search: names holding "," or "\" come
// back whole.
#include "storage/author_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gallery {
namespace {

TEST(AuthorList, NamesRoundTripWhateverTheyHold) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"Ann"},
      {"Ann", "Bob"},
      {"Smith, John"},
      {"Smith, John", "Ann", ",", "back\\slash", "ends with \\", "O'Hara & Sons", "红色"},
  };
  for (const std::vector<std::string>& names : cases) {
    EXPECT_EQ(split_author_names(join_author_names(names)), names) << join_author_names(names);
  }
  EXPECT_EQ(join_author_names({"Smith, John", "Ann"}), "Smith\\, John,Ann");
  // Empty names are left out both ways.
  EXPECT_EQ(join_author_names({"", "Ann", ""}), "Ann");
  EXPECT_EQ(split_author_names(",Ann,,Bob,"), (std::vector<std::string>{"Ann", "Bob"}));
  // A lone "\" at the end stands for itself.
  EXPECT_EQ(split_author_names("Ann\\"), std::vector<std::string>{"Ann\\"});
}

}  // namespace
}  // namespace gallery
