/*
 * Checks how a file's size and modification time become a Last-Modified date and an entity tag,
 * and how a revisit's conditions are judged against them. The stat records are built in memory, so
 * no file is touched and each time is exact to the nanosecond.
 */
#include "file_validators.h"

#include <gtest/gtest.h>

namespace gallery::host {
namespace {

struct stat file_of(off_t size, time_t seconds, long nanoseconds) {
  struct stat st {};
  st.st_size = size;
  st.st_mtim.tv_sec = seconds;
  st.st_mtim.tv_nsec = nanoseconds;
  return st;
}

TEST(FileValidators, DatesGoBothWaysAndOnlyTheSentFormIsRead) {
  EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  // One day before the epoch: negative times must format as well.
  EXPECT_EQ(http_date(-86400), "Wed, 31 Dec 1969 00:00:00 GMT");
  int64_t seconds = 0;
  ASSERT_TRUE(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT", &seconds));
  EXPECT_EQ(seconds, 784111777);
  // Refused are the two older HTTP date forms, a zone other than GMT, an unknown month, a day or
  // hour out of range, and a non-digit.
  for (const char* bad : {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                          "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Foo 1994 08:49:37 GMT",
                          "Sun, 36 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 28:49:37 GMT",
                          "Sun, 0x Nov 1994 08:49:37 GMT"})
    EXPECT_FALSE(parse_http_date(bad, &seconds)) << bad;
}

TEST(FileValidators, TagFollowsSizeAndTimeToTheNanosecond) {
  FileValidators a = validators_of(file_of(1000, 784111777, 5));
  EXPECT_EQ(a.last_modified, "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(a.modified, 784111777);
  EXPECT_EQ(a.entity_tag.front(), '"');
  EXPECT_EQ(a.entity_tag.back(), '"');
  // Each comparison changes one field only, so a tag that ignored the size, the nanoseconds or the
  // seconds would fail here.
  EXPECT_NE(a.entity_tag, validators_of(file_of(1001, 784111777, 5)).entity_tag);
  EXPECT_NE(a.entity_tag, validators_of(file_of(1000, 784111777, 6)).entity_tag);
  EXPECT_NE(a.entity_tag, validators_of(file_of(1000, 784111778, 5)).entity_tag);
}

TEST(FileValidators, ConditionsOfARevisit) {
  FileValidators file = validators_of(file_of(1000, 784111777, 0));
  const std::string tag = file.entity_tag;
  struct Case {
    const char* if_none_match;  // nullptr: absent
    // The file is unchanged when its time is not later than this date: for a file of 08:49:37, :37
    // and :38 match but :36 does not.
    const char* if_modified_since;
    bool unchanged;
  } cases[] = {
      {nullptr, nullptr, false},
      {tag.c_str(), nullptr, true},
      {"\"other\"", nullptr, false},
      {"*", nullptr, true},
      // If-None-Match decides alone when present.
      {"\"other\"", "Sun, 06 Nov 1994 08:49:37 GMT", false},
      {nullptr, "Sun, 06 Nov 1994 08:49:37 GMT", true},
      {nullptr, "Sun, 06 Nov 1994 08:49:38 GMT", true},
      {nullptr, "Sun, 06 Nov 1994 08:49:36 GMT", false},
      {nullptr, "yesterday", false},
  };
  for (const Case& c : cases) {
    std::string none_match = c.if_none_match ? c.if_none_match : "";
    std::string since = c.if_modified_since ? c.if_modified_since : "";
    Conditions conditions;
    // The pointer stays null for an absent header, and the strings are declared outside the ifs so
    // that they outlive the call.
    if (c.if_none_match) conditions.if_none_match = &none_match;
    if (c.if_modified_since) conditions.if_modified_since = &since;
    EXPECT_EQ(is_unchanged(conditions, file), c.unchanged)
        << (c.if_none_match ? c.if_none_match : "-") << " / "
        << (c.if_modified_since ? c.if_modified_since : "-");
  }
  // The tag anywhere in a list, weak or not.
  std::string list = "\"a\", W/" + tag + " , \"b\"";
  Conditions in_list;
  in_list.if_none_match = &list;
  EXPECT_TRUE(is_unchanged(in_list, file));
}

}  // namespace
}  // namespace gallery::host
