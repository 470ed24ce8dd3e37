// Ids and id lists: only decimal integers get through, and a list keeps
// exactly its numeric elements.
#include "storage/id_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gallery {
namespace {

// Feeds the id helpers tables of literal texts, and a failure prints the input that caused it.
// Parsing one id is all or nothing, parsing a list drops each bad element and keeps the rest, and
// joining or JSON output turns ids back into text. The tests share no state, so they can run in
// any order.
TEST(IdListTest, ParseIdAcceptsOnlyDecimalIntegers) {
  struct Case {
    const char* text;
    bool accepted;
    int64_t id;
  };
  const Case cases[] = {
      {"5", true, 5},
      {" 7 ", true, 7},
      {"\t8", true, 8},
      {"007", true, 7},
      {"0", true, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {"1.5", false, 0},
      {"12abc", false, 0},
      {"1 2", false, 0},
      {"0x10", false, 0},
      {"1 or 1=1", false, 0},
  };
  for (const Case& c : cases) {
    // No accepted text gives -99, as signs are refused, so finding it afterwards shows that a
    // rejected text left the output unwritten.
    int64_t id = -99;
    EXPECT_EQ(parse_id(c.text, &id), c.accepted) << '"' << c.text << '"';
    EXPECT_EQ(id, c.accepted ? c.id : -99) << '"' << c.text << '"';
  }
}

TEST(IdListTest, ParseIdListDropsWhatIsNotANumber) {
  struct Case {
    const char* text;
    IdList ids;
  };
  // Elements are cut at commas before they are judged: "5,6); drop table _tags;--" becomes "5" and
  // one bad element, leaving {5}. Order and duplicates are kept.
  const Case cases[] = {
      {"1, 2,x,3", {1, 2, 3}},
      {"", {}},
      {"x", {}},
      {",,,", {}},
      {"1,,2,", {1, 2}},
      {"3,3", {3, 3}},
      {"4) or (1=1", {}},
      {"5,6); drop table _tags;--", {5}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_id_list(c.text), c.ids) << '"' << c.text << '"';
}

TEST(IdListTest, WrittenForms) {
  EXPECT_EQ(join_ids({}), "");
  EXPECT_EQ(join_ids({1, 20, 300}), "1,20,300");
  EXPECT_EQ(id_list_json({}), "[]");
  EXPECT_EQ(id_list_json({INT64_MAX, 0}), "[9223372036854775807,0]");
}

TEST(IdListTest, JoinedIdTextsAndWindows) {
  const std::vector<std::string> ids = {"4", "7", "9"};
  struct Case {
    int64_t first;
    int64_t count;
    const char* joined;
  };
  // The window first to first + count - 1 is cut to indexes 0 to 2: {-5, 6} spans -5 to 0 and
  // gives "4". With {1, INT64_MAX} a plain signed sum would overflow.
  const Case cases[] = {
      {0, 3, "4,7,9"}, {0, 2, "4,7"}, {1, 5, "7,9"},         {2, 1, "9"},
      {3, 1, ""},      {100, 10, ""}, {-5, 6, "4"},          {-5, 2, ""},
      {0, 0, ""},      {1, -1, ""},   {1, INT64_MAX, "7,9"}, {INT64_MAX, INT64_MAX, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(join_id_texts(ids, c.first, c.count), c.joined) << c.first << "+" << c.count;
  EXPECT_EQ(join_id_texts(ids), "4,7,9");
  EXPECT_EQ(join_id_texts({}), "");
  // An empty text at the front leaves no comma; later ones keep their place.
  EXPECT_EQ(join_id_texts({"", "5", "", "6"}), "5,,6");
}

TEST(IdListTest, SingleIdIsOnePlainDecimalNumber) {
  // Stricter than parse_id, which accepts " 7 ": here a space on either side is enough to refuse
  // the text.
  const struct {
    const char* text;
    bool single;
  } cases[] = {
      {"7", true},
      {"0", true},
      {"9223372036854775807", true},
      {"9223372036854775808", false},
      {"", false},
      {"1,2", false},
      {"-1", false},
      {"+1", false},
      {" 1", false},
      {"1 ", false},
      {"0x1", false},
      {"1.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_single_id(c.text), c.single) << '"' << c.text << '"';
}

TEST(IdListTest, IdInListMatchesWholeItemsOnly) {
  EXPECT_TRUE(id_in_list("3", "1,3"));
  EXPECT_TRUE(id_in_list("1", "1,3"));
  EXPECT_TRUE(id_in_list("13", "13"));
  // A plain substring search would find "3" in "13,31".
  EXPECT_FALSE(id_in_list("3", "13,31"));
  EXPECT_FALSE(id_in_list("3", ""));
  EXPECT_FALSE(id_in_list("", "1,3"));
}

}  // namespace
}  // namespace gallery
