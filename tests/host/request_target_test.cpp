#include "request_target.h"

#include <gtest/gtest.h>

namespace gallery::host {
namespace {

TEST(RequestTarget, EscapesOnlyTheQuery) {
  EXPECT_EQ(escape_target_query("/index.html?act=addto&src=./local_file?/a%20b.jpg"),
            "/index.html?act=addto&src=./local_file%3F/a%2520b.jpg");
  EXPECT_EQ(escape_target_query("/a%20b/c.css"), "/a%20b/c.css");
  EXPECT_EQ(escape_target_query("/x?"), "/x?");
}

TEST(RequestTarget, RestoringGivesBackTheExactTarget) {
  const char* targets[] = {
      "/index.html?act=addto&src=./local_file?/a%20b.jpg",
      "/rotate.html?./local_file?/p%3F.jpg",  // an escaped "?" that the browser sent
      "/x?%253F%25%",
      "/a%3F/b?c",
      "/plain",
      "/?",
      "/x??",
  };
  for (const char* t : targets) EXPECT_EQ(restore_target_query(escape_target_query(t)), t) << t;
}

TEST(RequestTarget, RequestLine) {
  EXPECT_EQ(escape_request_line("GET /a?b?c HTTP/1.1"), "GET /a?b%3Fc HTTP/1.1");
  EXPECT_EQ(escape_request_line("GET /a?b HTTP/1.1"), "GET /a?b HTTP/1.1");
  EXPECT_EQ(escape_request_line("garbage"), "garbage");
  EXPECT_EQ(escape_request_line("GET /a?b?c"), "GET /a?b?c");
}

}  // namespace
}  // namespace gallery::host
