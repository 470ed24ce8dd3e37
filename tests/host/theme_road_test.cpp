// The theme road answers only what the parser's road would answer 200 or
// 304, with the same validators; everything else it leaves to that road.
#include "theme_road.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "file_validators.h"
#include "support/temp_folder.h"

namespace gallery::host {
namespace {

class ThemeRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.write("template/themes/default/theme.css", "body {}\n");
    tmp_.write("outside.css", "secret {}\n");
    std::filesystem::create_symlink(tmp_.path() + "/outside.css",
                                    tmp_.path() + "/template/themes/default/away.css");
    std::filesystem::create_symlink("../../../outside.css",
                                    tmp_.path() + "/template/themes/default/up.css");
    road_ = std::make_unique<ThemeRoad>(tmp_.path() + "/template", &names_, &session_);
    host_ = "public-" + names_.label + ".localhost:" + std::to_string(names_.port);
    cookie_ = "moorview_token=" + session_;
  }

  FramedRequest request(std::string_view target) const {
    FramedRequest r;
    r.method = "GET";
    r.target = target;
    r.version = "HTTP/1.1";
    r.headers = {{"Host", host_}, {"Cookie", cookie_}};
    return r;
  }

  QuickAnswer answer(const FramedRequest& r) {
    QuickAnswer a = road_->answer(r);
    if (a.file >= 0) close(a.file);
    return a;
  }

  gallery_test::TempFolder tmp_;
  BrowserNames names_{"0123456789abcdef0123456789abcdef", 47800};
  std::string session_ = std::string(64, 'c');
  std::unique_ptr<ThemeRoad> road_;
  std::string host_, cookie_;
};

TEST_F(ThemeRoadTest, AnswersAThemeFileWithItsValidators) {
  QuickAnswer a = road_->answer(request("/template/themes/default/theme.css"));
  ASSERT_EQ(a.status, 200);
  ASSERT_GE(a.file, 0);
  EXPECT_EQ(a.length, 8u);
  char body[16] = {};
  EXPECT_EQ(pread(a.file, body, sizeof body, 0), 8);
  close(a.file);
  EXPECT_STREQ(body, "body {}\n");
  struct stat st;
  ASSERT_EQ(stat((tmp_.path() + "/template/themes/default/theme.css").c_str(), &st), 0);
  FileValidators v = validators_of(st);
  EXPECT_NE(a.headers.find("ETag: " + v.entity_tag + "\r\n"), std::string::npos) << a.headers;
  EXPECT_NE(a.headers.find("Last-Modified: " + v.last_modified + "\r\n"), std::string::npos);
  EXPECT_NE(a.headers.find("Cache-Control: no-cache\r\n"), std::string::npos);
  EXPECT_NE(a.headers.find("Content-Type: text/css"), std::string::npos);

  FramedRequest again = request("/template/themes/default/theme.css");
  again.headers.emplace_back("If-None-Match", v.entity_tag);
  QuickAnswer unchanged = answer(again);
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_EQ(unchanged.file, -1);
}

TEST_F(ThemeRoadTest, LeavesEverythingElseToTheParsersRoad) {
  struct Case {
    const char* what;
    FramedRequest request;
  };
  auto with = [&](const char* name, const char* value) {
    FramedRequest r = request("/template/themes/default/theme.css");
    r.headers.emplace_back(name, value);
    return r;
  };
  FramedRequest no_cookie = request("/template/themes/default/theme.css");
  no_cookie.headers.pop_back();
  FramedRequest other_host = request("/template/themes/default/theme.css");
  other_host.headers[0].second = "public.localhost:47800";
  FramedRequest post = request("/template/themes/default/theme.css");
  post.method = "POST";
  Case cases[] = {
      {"no session", no_cookie},
      {"another host", other_host},
      {"a second Host", with("Host", "public.localhost:47800")},
      {"from another site", with("Sec-Fetch-Site", "cross-site")},
      {"a range", with("Range", "bytes=0-1")},
      {"a POST", post},
      {"not a theme file", request("/index.html")},
      {"a query", request("/template/themes/default/theme.css?v=1")},
      {"an escape", request("/template/themes/default/theme%2ecss")},
      {"a dot segment", request("/template/themes/default/../default/theme.css")},
      {"missing", request("/template/themes/default/none.css")},
      {"a folder", request("/template/themes/default")},
      {"a link out", request("/template/themes/default/away.css")},
      {"a link up", request("/template/themes/default/up.css")},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.request).status, 0) << c.what;
}

}  // namespace
}  // namespace gallery::host
