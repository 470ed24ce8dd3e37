/*
 * Checks two text rewrites by table: parser_target turns each question mark after the first into
 * an ampersand, and parser_header writes percent signs in header values as %25.
 */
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

// One decoding must give back the text that came: publi%63 becomes publi%2563, which decodes to
// publi%63. The Location row keeps its escape.
TEST(RequestTarget, HeaderValuesReachTheHandlersAsTheyCame) {
  struct Case {
    const char* line;
    const char* parsed;
  } cases[] = {
      {"Host: publi%63-x.localhost:1", "Host: publi%2563-x.localhost:1"},
      {"Origin: http://a%00b", "Origin: http://a%2500b"},
      {"Cookie:a=%%41", "Cookie:a=%25%2541"},
      {"X-%41: %u0041", "X-%41: %25u0041"},  // the name is not decoded
      {"Location: /a%20b", "Location: /a%20b"},
      {"Host: plain", "Host: plain"},
      {"no colon %41", "no colon %41"},
  };
  for (const Case& c : cases) EXPECT_EQ(parser_header(c.line), c.parsed) << c.line;
}

}  // namespace
}  // namespace gallery::host
