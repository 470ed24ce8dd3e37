#include "request_target.h"

#include <gtest/gtest.h>

namespace gallery::host {
namespace {

TEST(RequestTarget, MasksOnlyLaterQuestionMarksAndKeepsTheLength) {
  struct Case {
    const char* target;
    const char* parsed;
  } cases[] = {
      {"/index.html?act=addto&src=./local_file?/a%20b.jpg",
       "/index.html?act=addto&src=./local_file&/a%20b.jpg"},
      {"/a%3F/b?c", "/a%3F/b?c"},
      {"/plain", "/plain"},
      {"/?", "/?"},
      {"/x??", "/x?&"},
      {"/x?%25%3F", "/x?%25%3F"},  // escapes are left alone
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parser_target(c.target), c.parsed) << c.target;
    EXPECT_EQ(parser_target(c.target).size(), std::string(c.target).size()) << c.target;
  }
}

}  // namespace
}  // namespace gallery::host
