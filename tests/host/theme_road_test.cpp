// The theme road answers only what the parser's road would answer 200 or
// 304, with the same validators; everything else it leaves to that road. A
// kept theme file is answered as the file on disk is now.
#include "theme_road.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "file_validators.h"
#include "support/temp_folder.h"

namespace gallery::host {
namespace {

// Gives each test a theme file, links that lead out of the template folder, and two roads over
// that folder: road_ with the default settling time and keeping_ with none. Both get the same
// names and session, so a request built here suits either.
class ThemeRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    theme_ = tmp_.write("template/themes/default/theme.css", "body {}\n");
    tmp_.write("outside.css", "secret {}\n");
    std::filesystem::create_symlink(tmp_.path() + "/outside.css",
                                    tmp_.path() + "/template/themes/default/away.css");
    // From template/themes/default three steps up reach the temporary folder, so this relative
    // link ends at the same outside.css as the absolute one above.
    std::filesystem::create_symlink("../../../outside.css",
                                    tmp_.path() + "/template/themes/default/up.css");
    road_ = std::make_unique<ThemeRoad>(tmp_.path() + "/template", &names_, &session_);
    // Keeps every file at once: the tests change files within the same second.
    keeping_ = std::make_unique<ThemeRoad>(tmp_.path() + "/template", &names_, &session_,
                                           std::chrono::milliseconds(0));
    host_ = "public-" + names_.label + ".localhost:" + std::to_string(names_.port);
    cookie_ = "moorview_token=" + session_;
  }

  FramedRequest request(std::string_view target) const {
    FramedRequest r;
    r.method = "GET";
    r.target = target;
    r.version = "HTTP/1.1";
    // The order matters to the tests below: they change the host through headers[0] and drop the
    // cookie with pop_back().
    r.headers = {{"Host", host_}, {"Cookie", cookie_}};
    return r;
  }

  // For tests that look at the status or headers only. The returned copy still holds the number of
  // the closed descriptor, so its sign may be tested but nothing may be read from it.
  QuickAnswer answer(const FramedRequest& r) {
    QuickAnswer a = road_->answer(r);
    if (a.file >= 0) close(a.file);
    return a;
  }

  // The body of a 200, from the kept bytes or the file.
  static std::string body_of(QuickAnswer& a) {
    if (a.body) return *a.body;
    std::string bytes(a.length, '\0');
    // A short or failed read gives a text that no test expects, so the comparison fails instead of
    // passing on zero bytes.
    if (a.file < 0 ||
        pread(a.file, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(a.length))
      bytes = "(unread)";
    if (a.file >= 0) close(a.file);
    // Marks the descriptor as closed in the caller's object, so that it is not closed or read a
    // second time.
    a.file = -1;
    return bytes;
  }

  // The ETag line of the file's status now.
  std::string tag_line(const std::string& path) const {
    // stat follows links, so the tag is that of the file at the end of the path. The label and
    // line break are included so that a search in the headers matches the whole line.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "(none)";
    return "ETag: " + validators_of(st).entity_tag + "\r\n";
  }

  gallery_test::TempFolder tmp_;
  std::string theme_;
  BrowserNames names_{"0123456789abcdef0123456789abcdef", 47800};
  std::string session_ = std::string(64, 'c');
  // The roads are given pointers to names_ and session_. Members are destroyed in reverse order,
  // so declaring the roads after those two keeps the pointers valid for as long as the roads live.
  std::unique_ptr<ThemeRoad> road_, keeping_;
  std::string host_, cookie_;
};

TEST_F(ThemeRoadTest, AnswersAThemeFileWithItsValidators) {
  // Asked directly and not through answer(), which would close the descriptor before the body is
  // read.
  QuickAnswer a = road_->answer(request("/template/themes/default/theme.css"));
  ASSERT_EQ(a.status, 200);
  ASSERT_GE(a.file, 0);
  EXPECT_EQ(a.length, 8u);
  // Zeroed and larger than the file: asking for 16 bytes and getting 8 shows where the file ends,
  // and the zeros left over terminate the string.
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
  // Sending the tag back says that the client has this version, so the answer is 304 and carries
  // no open file.
  again.headers.emplace_back("If-None-Match", v.entity_tag);
  QuickAnswer unchanged = answer(again);
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_EQ(unchanged.file, -1);
}

// Status 0 means that the road has no answer of its own. Each row departs from the request
// answered with 200 above in one respect, so a failure names the condition that was missed.
TEST_F(ThemeRoadTest, LeavesEverythingElseToTheParsersRoad) {
  struct Case {
    const char* what;
    FramedRequest request;
  };
  // Adds the header after the valid ones. With "Host" the first value is still right, so looking
  // at the first Host alone would not catch the row.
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

TEST_F(ThemeRoadTest, AFileChangedRecentlyIsReadAgainEachTime) {
  QuickAnswer a = road_->answer(request("/template/themes/default/theme.css"));
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body, nullptr);  // changed within the settling time: not kept
  EXPECT_EQ(body_of(a), "body {}\n");
  // The same size in the same clock tick: only a fresh read tells.
  tmp_.write("template/themes/default/theme.css", "body {a}");
  // "body {}\n" and "body {a}" are both 8 bytes long, so the size cannot give the change away.
  a = road_->answer(request("/template/themes/default/theme.css"));
  EXPECT_EQ(body_of(a), "body {a}");
}

// Each row lets keeping_ keep the file, changes the disk, and asks again with the old tag. The
// second answer must follow the disk: new bytes with a new tag, or status 0 when the path is gone
// or leads outside.
TEST_F(ThemeRoadTest, AKeptFileIsAnsweredAsTheFileOnDiskIsNow) {
  const std::string dir = tmp_.path() + "/template/themes/default";
  // The last row links the folder here. A theme.css exists at the end of that path too, so the
  // file opening is not enough to accept it.
  tmp_.write("elsewhere/theme.css", "away {}\n");
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* body;  // nullptr: left to the parser's road
  };
  const Case cases[] = {
      {"written longer", [&] { tmp_.write("template/themes/default/theme.css", "body {b}\n\n"); },
       "body {b}\n\n"},
      {"its time set",
       [&] {
         // UTIME_OMIT leaves the access time alone and the second entry sets the modification
         // time. The bytes stay the same, yet the old tag must no longer match.
         struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
         utimensat(AT_FDCWD, theme_.c_str(), times, 0);
       },
       "body {}\n"},
      {"replaced by a file of the same size",
       [&] {
         tmp_.write("template/themes/default/new.css", "body {c}");
         // The rename puts another file of 8 bytes under the same name, so the size is no sign of
         // the change here either.
         std::filesystem::rename(dir + "/new.css", theme_);
       },
       "body {c}"},
      {"removed", [&] { std::filesystem::remove(theme_); }, nullptr},
      {"replaced by a link out",
       [&] {
         std::filesystem::remove(theme_);
         std::filesystem::create_symlink(tmp_.path() + "/outside.css", theme_);
       },
       nullptr},
      {"its folder replaced by a link out",
       [&] {
         std::filesystem::remove_all(dir);
         std::filesystem::create_symlink("../../elsewhere", dir);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the row before left. If theme.css were still a link, the write below could go
    // through it and change outside.css.
    std::filesystem::remove_all(dir);
    theme_ = tmp_.write("template/themes/default/theme.css", "body {}\n");
    QuickAnswer kept = keeping_->answer(request("/template/themes/default/theme.css"));
    ASSERT_EQ(kept.status, 200);
    // Without a kept body the row would prove nothing about kept files.
    ASSERT_NE(kept.body, nullptr);
    EXPECT_EQ(*kept.body, "body {}\n");
    EXPECT_NE(kept.headers.find(tag_line(theme_)), std::string::npos) << kept.headers;
    FramedRequest revisit = request("/template/themes/default/theme.css");
    // Cuts the 6 characters of "ETag: " and the 2 of the line break, 8 in all, leaving the bare
    // tag.
    const std::string tag = tag_line(theme_).substr(6, tag_line(theme_).size() - 8);
    revisit.headers.emplace_back("If-None-Match", tag);
    // This goes through road_, so the copy that keeping_ holds is not touched before the change.
    EXPECT_EQ(answer(revisit).status, 304);

    c.change();
    // The request still carries the old tag: a road that compared it with its kept copy would
    // wrongly say 304.
    QuickAnswer now = keeping_->answer(revisit);
    if (c.body == nullptr) {
      EXPECT_EQ(now.status, 0);
      continue;
    }
    EXPECT_EQ(now.status, 200);  // the revisit's tag is stale
    if (now.status == 200) {
      EXPECT_EQ(body_of(now), c.body);
    }
    EXPECT_NE(now.headers.find(tag_line(theme_)), std::string::npos) << now.headers;
  }
}

// The limit is inclusive: a file of exactly kKeptThemeFileBytes is kept. One byte more is still
// answered with 200, but from the open file each time.
TEST_F(ThemeRoadTest, OnlySmallFilesAreKept) {
  tmp_.write("template/large.css", std::string(kKeptThemeFileBytes + 1, 'x'));
  QuickAnswer large = keeping_->answer(request("/template/large.css"));
  ASSERT_EQ(large.status, 200);
  EXPECT_EQ(large.body, nullptr);
  EXPECT_EQ(body_of(large), std::string(kKeptThemeFileBytes + 1, 'x'));
  tmp_.write("template/small.css", std::string(kKeptThemeFileBytes, 'y'));
  QuickAnswer small = keeping_->answer(request("/template/small.css"));
  ASSERT_NE(small.body, nullptr);
  EXPECT_EQ(small.body->size(), kKeptThemeFileBytes);
}

}  // namespace
}  // namespace gallery::host
