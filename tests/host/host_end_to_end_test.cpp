// Runs the built host in a temporary run tree and talks to it over HTTP.
#include <filesystem>
#include <string>
#include <vector>

#include "data_tree_lock.h"
#include "host_fixture.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "support/test_media.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

class HostEndToEnd : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  }
};

TEST_F(HostEndToEnd, TokenUrlSetsTheCookieAndCookieOpensTheTheme) {
  // The sign-in of SetUp: the target keeps everything but the token, a
  // second "?" and escapes included, and the cookie holds the session
  // secret, not the token.
  EXPECT_EQ(sign_in_head_.substr(0, 12), "HTTP/1.1 303") << sign_in_head_;
  EXPECT_NE(sign_in_head_.find("\r\nLocation: /viewer.html?a=1?b&c=%3F\r\n"), std::string::npos)
      << sign_in_head_;
  EXPECT_NE(sign_in_head_.find("; HttpOnly; SameSite=Strict; Path=/\r\n"), std::string::npos);
  EXPECT_EQ(session_.size(), 64u);
  EXPECT_NE(session_, token_);

  auto c = client();
  auto r = c.Get("/template/themes/default/theme.css", headers());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(r->body.substr(0, 2), "/*");
  r = c.Get("/template/themes/default/site.js", headers());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/javascript; charset=utf-8");

  EXPECT_EQ(stop(), 0);
}

TEST_F(HostEndToEnd, RefusesRequestsWithoutTheRightCookieHostOrSite) {
  auto c = client();
  const std::string theme = "/template/themes/default/theme.css";
  const std::string own = own_host();
  EXPECT_EQ(status_of(c.Get(theme.c_str(), {{"Host", own}})), 403);
  EXPECT_EQ(status_of(c.Get(theme.c_str(),
                            {{"Host", own}, {"Cookie", "moorview_token=" + std::string(64, '0')}})),
            403);
  // The sign-in token is no session.
  EXPECT_EQ(
      status_of(c.Get(theme.c_str(), {{"Host", own}, {"Cookie", "moorview_token=" + token_}})),
      403);
  EXPECT_EQ(status_of(c.Get(("/?moorview_token=" + std::string(64, '0')).c_str(), {{"Host", own}})),
            403);
  EXPECT_EQ(status_of(c.Get(theme.c_str(), headers("evil.example:" + std::to_string(port_)))), 403);
  EXPECT_EQ(status_of(c.Get(theme.c_str(), headers("public-" + label_ + ".localhost:47801"))), 403);
  EXPECT_EQ(status_of(c.Get(theme.c_str(),
                            headers("PUBLIC-" + label_ + ".localhost:" + std::to_string(port_)))),
            403);
  EXPECT_EQ(status_of(c.Get(theme.c_str(), headers("127.0.0.1:" + std::to_string(port_)))), 403);
  EXPECT_EQ(status_of(c.Get(theme.c_str(), headers(private_host()))), 200);

  auto cross_origin = headers();
  cross_origin.emplace("Origin", "http://evil.example");
  EXPECT_EQ(
      status_of(c.Post("/index.html", cross_origin, "a=1", "application/x-www-form-urlencoded")),
      403);
  auto cross_site = headers();
  cross_site.emplace("Sec-Fetch-Site", "cross-site");
  EXPECT_EQ(
      status_of(c.Post("/index.html", cross_site, "a=1", "application/x-www-form-urlencoded")),
      403);
  auto same_origin = headers();
  same_origin.emplace("Origin", "http://" + own_host());
  same_origin.emplace("Sec-Fetch-Site", "same-origin");
  EXPECT_EQ(
      status_of(c.Post("/index.html", same_origin, "a=1", "application/x-www-form-urlencoded")),
      200);

  EXPECT_EQ(stop(), 0);
}

// A browser that lost its session (closed, or a host started again) gets a
// page that says how to get back in, still a refusal, and naming nothing of
// the request or the run.
TEST_F(HostEndToEnd, RefusalIsAPageThatSaysHowToGetBackIn) {
  auto c = client();
  const std::string target = "/index.html?category=1&secret_marker=1";
  for (const httplib::Headers& sent :
       {httplib::Headers{{"Host", own_host()}},
        httplib::Headers{{"Host", own_host()},
                         {"Cookie", "moorview_token=" + std::string(64, '0')}},
        headers("evil.example:" + std::to_string(port_))}) {
    auto r = c.Get(target.c_str(), sent);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(r->body.find("bin/moorview"), std::string::npos);
    EXPECT_NE(r->body.find("./launch"), std::string::npos);
    for (const std::string& secret : {label_, session_, token_, std::to_string(port_),
                                      std::string("secret_marker"), std::string("category"), root_})
      EXPECT_EQ(r->body.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(stop(), 0);
}

// Every page's origin is asked for /favicon.ico: the theme's icon answers.
TEST_F(HostEndToEnd, FaviconComesFromTheTheme) {
  auto c = client();
  auto r = c.Get("/favicon.ico", headers());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/x-icon");
  EXPECT_EQ(r->body.substr(0, 4), std::string("\0\0\1\0", 4));
  EXPECT_EQ(stop(), 0);
}

// Browsers send a cookie to every port of the name it was set for: the
// host's names carry a random label of the run, so a program of another
// local user on another port cannot be sent the session cookie, and the
// cookie is host-only (no Domain that would widen it).
TEST_F(HostEndToEnd, SessionCookieBelongsToNamesNoOtherProgramKnows) {
  EXPECT_EQ(sign_in_head_.find("Domain="), std::string::npos) << sign_in_head_;
  EXPECT_EQ(sign_in_head_.find("domain="), std::string::npos) << sign_in_head_;
  EXPECT_NE(sign_in_head_.find("; HttpOnly; SameSite=Strict; Path=/\r\n"), std::string::npos);
  // The names the browser was given, and that the cookie was set for.
  EXPECT_EQ(token_url_.substr(0, 2), "/?");
  EXPECT_EQ(own_host().substr(0, 7), "public-");

  // The fixed names that a program on any port can answer to are not ours.
  auto c = client();
  const std::string theme = "/template/themes/default/theme.css";
  const std::string port = std::to_string(port_);
  for (const std::string& fixed : {"public.localhost:" + port, "private.localhost:" + port})
    EXPECT_EQ(status_of(c.Get(theme.c_str(), headers(fixed))), 403) << fixed;
  // The policy names no host: forms post to their own origin only.
  auto r = c.Get(theme.c_str(), headers());
  ASSERT_TRUE(r);
  std::string policy = r->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("form-action 'self'"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("localhost"), std::string::npos) << policy;

  // A second run has other names.
  std::string first_label = label_;
  EXPECT_EQ(stop(), 0);
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_NE(label_, first_label);
  EXPECT_EQ(stop(), 0);
}

// A page of another site, the same site included (another port of the same
// name), gets nothing done, a log-out included; the user's own navigation
// opens pages, and deletes and imports come only from the gallery's own
// pages.
TEST_F(HostEndToEnd, ActionsComeOnlyFromTheGallerysOwnPages) {
  auto c = client();
  std::string file = tmp_.write("media/any.jpg", "not really");
  struct Case {
    std::string target;
    const char* site;
    int status;
  } cases[] = {
      {"/index.html", "same-site", 403},
      {"/ws.php?method=delete.images&photos=1", "same-site", 403},
      {"/lgc_addto.html?category=1&file=" + file, "same-site", 403},
      {"/a.html", "same-site", 403},
      {"/ws.php?method=delete.images&photos=1", "none", 403},
      {"/lgc_addto.html?category=1&file=" + file, "none", 403},
      {"/a.html", "none", 200},  // the public gallery's start
      {"/template/themes/default/theme.css", "none", 200},
      {"/template/themes/default/theme.css", "same-origin", 200},
      {"/ws.php?format=json&method=categories.getAdminList", "same-origin", 200},
  };
  for (const Case& k : cases) {
    auto h = headers();
    h.emplace("Sec-Fetch-Site", k.site);
    EXPECT_EQ(status_of(c.Get(k.target.c_str(), h)), k.status) << k.target << " " << k.site;
  }
  EXPECT_EQ(stop(), 0);
}

// The road to the other gallery ends on a page: its token is spent by a
// page that loads the target from the same origin, which an action must
// never be from the user's navigation.
TEST_F(HostEndToEnd, RoadToTheOtherGalleryOpensOnlyPages) {
  auto c = client();
  std::string file = tmp_.write("media/any.jpg", "not really");
  struct Case {
    std::string next;
    std::string path;  // where the private host is asked to go
  } cases[] = {
      {"/ws.php%3Fmethod%3Dpwg.images.delete%26image_id%3D1", "/"},
      {"/lgc_addto.html%3Fcategory%3D1%26file%3D" + file, "/"},
      {"/.%2Fws.php%3Fmethod%3Dx", "/"},
      {"/action.html%3Fdownload%3D1%26id%3D1", "/"},
      {"/local_file%3F" + file, "/"},
      {"/picture.html%3Fimage_id%3D3", "/picture.html?image_id=3"},
      {"/a.html%3Ffromviewer%3Dpub", "/a.html?fromviewer=pub"},
  };
  for (const Case& k : cases) {
    auto h = headers();
    h.emplace("Sec-Fetch-Site", "none");
    auto r = c.Get(("/switch_gallery?next=" + k.next).c_str(), h);
    ASSERT_TRUE(r) << k.next;
    ASSERT_EQ(r->status, 303) << k.next;
    std::string location = r->get_header_value("Location");
    const std::string start = "http://" + private_host() + k.path;
    EXPECT_EQ(location.substr(0, start.size() + 1),
              start + (k.path.find('?') == std::string::npos ? "?" : "&"))
        << k.next;
    EXPECT_NE(location.find("moorview_token="), std::string::npos) << location;
  }
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostEndToEnd, LocalMediaWithRangesAndNothingElse) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  std::string clip = tmp_.write("media/my clip #1.mp4", bytes);
  std::string text = tmp_.write("media/notes.txt", "private notes");
  auto c = client();
  std::string dir = tmp_.path() + "/media/";

  auto h = headers();
  h.emplace("Range", "bytes=10-19");
  auto r = c.Get(("/local_file?" + dir + "my%20clip%20>1.mp4").c_str(), h);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  EXPECT_EQ(r->get_header_value("Content-Range"), "bytes 10-19/256");
  EXPECT_EQ(r->get_header_value("Content-Type"), "video/mp4");
  EXPECT_EQ(r->body, bytes.substr(10, 10));

  auto past_end = headers();
  past_end.emplace("Range", "bytes=250-999");
  r = c.Get(("/local_file?" + dir + "my%20clip%20>1.mp4").c_str(), past_end);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  EXPECT_EQ(r->body, bytes.substr(250));

  auto beyond = headers();
  beyond.emplace("Range", "bytes=256-");
  EXPECT_EQ(status_of(c.Get(("/local_file?" + dir + "my%20clip%20>1.mp4").c_str(), beyond)), 416);

  r = c.Get(("/local_file?" + dir + "my%20clip%20>1.mp4").c_str(), headers());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, bytes);

  EXPECT_EQ(status_of(c.Get(("/local_file?" + text).c_str(), headers())), 403);
  EXPECT_EQ(status_of(c.Get(("/local_file?" + dir + "none.mp4").c_str(), headers())), 404);
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostEndToEnd, ServesNothingOutsideItsTrees) {
  tmp_.write("run/data/public/db/pub_moorview.db", "database");
  tmp_.write("run/data/public/_upload/a/p.jpg", "picture");
  auto c = client();
  EXPECT_EQ(status_of(c.Get("/public/_upload/a/p.jpg", headers())), 200);
  EXPECT_NE(status_of(c.Get("/public/db/pub_moorview.db", headers())), 200);
  EXPECT_NE(status_of(c.Get("/template/../data/public/db/pub_moorview.db", headers())), 200);
  EXPECT_NE(status_of(c.Get("/template/%2e%2e/data/public/db/pub_moorview.db", headers())), 200);
  EXPECT_NE(status_of(c.Get("/public/_upload/%2e%2e/db/pub_moorview.db", headers())), 200);
  // Nobody is logged in to the private gallery.
  EXPECT_EQ(status_of(c.Get("/private/_upload/a/p.jpg", headers())), 403);
  EXPECT_EQ(status_of(c.Get("/zip?public%5Cdb%5Cpub_moorview.db", headers())), 403);
  EXPECT_EQ(status_of(c.Get("/nothing-here.css", headers())), 404);
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostEndToEnd, PagesAndUploadsReachTheLibrary) {
  auto c = client();
  // The library answers the page or declines it; either way no error.
  int index = status_of(c.Get("/index.html", headers()));
  EXPECT_TRUE(index == 200 || index == 404) << index;
  int addto = status_of(c.Get("/index.html?act=addto&src=./local_file?/tmp/x.jpg", headers()));
  EXPECT_TRUE(addto == 200 || addto == 404) << addto;

  httplib::MultipartFormDataItems one = {{"category", "3", "", ""},
                                         {"file", "JPEGDATA", "a b.jpg", "image/jpeg"}};
  auto r = c.Post("/upload.html", headers(), one);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(fs::is_empty(tmp_.path() + "/uploads"));  // the upload is gone again

  httplib::MultipartFormDataItems two = {{"f1", "1", "one.jpg", "image/jpeg"},
                                         {"f2", "2", "two.jpg", "image/jpeg"}};
  EXPECT_EQ(status_of(c.Post("/upload.html", headers(), two)), 400);
  EXPECT_TRUE(fs::is_empty(tmp_.path() + "/uploads"));

  // A quoted boundary is a boundary; a name the file system cannot hold is
  // the client's error.
  std::string body =
      "--a b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"q.jpg\"\r\n"
      "Content-Type: image/jpeg\r\n\r\nJPEG\r\n--a b--\r\n";
  r = c.Post("/upload.html", headers(), body, "multipart/form-data; boundary=\"a b\"");
  EXPECT_EQ(status_of(r), 200) << (r ? r->body : "");
  httplib::MultipartFormDataItems long_name = {
      {"file", "X", std::string(300, 'n') + ".jpg", "image/jpeg"}};
  r = c.Post("/upload.html", headers(), long_name);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_NE(r->body.find("too long"), std::string::npos) << r->body;
  EXPECT_TRUE(fs::is_empty(tmp_.path() + "/uploads"));
  EXPECT_EQ(stop(), 0);
}

// A photo sent twice through the host's multipart road, as the add-photos
// page sends it: the first time it is imported and dated by the time the
// page sends; the second time it is known and refused.
TEST_F(HostFixture, UploadedPhotoIsDatedByThePageAndRefusedTheSecondTime) {
  gallery_test::TestGallery media;
  ASSERT_NO_FATAL_FAILURE(write_shared_gallery(&media));
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());

  const gallery_test::MediaItem& photo = *media.item("jpeg_orientation_1");
  const int64_t taken = 1262347200;  // 2010-01-01 12:00 UTC, not the source's own time
  ASSERT_NE(photo.modified, taken);
  const std::string target = "/upload.html?category=" + std::to_string(media.album("empty")->id);
  const httplib::MultipartFormDataItems form = {
      {"lastModified", std::to_string(taken * 1000), "", ""},
      {"file", file_text(photo.source), "IMG_0001.JPG", "image/jpeg"}};
  auto c = client();
  auto first = c.Post(target, headers(), form);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  EXPECT_NE(first->body.find("\"stat\": \"ok\""), std::string::npos) << first->body;
  const size_t at = first->body.find("\"image_id\": \"");
  ASSERT_NE(at, std::string::npos) << first->body;
  const std::string image_id =
      first->body.substr(at + 13, first->body.find('"', at + 13) - at - 13);

  auto second = c.Post(target, headers(), form);
  ASSERT_TRUE(second);
  EXPECT_NE(second->body.find("\"stat\": \"error\""), std::string::npos) << second->body;
  EXPECT_NE(second->body.find("Duplicate"), std::string::npos) << second->body;
  EXPECT_NE(second->body.find("IMG_0001.jpg"), std::string::npos) << second->body;
  EXPECT_TRUE(fs::is_empty(tmp_.path() + "/uploads"));
  ASSERT_EQ(stop(), 0);

  // One row, dated by the page's time.
  gallery::platform::set_folders_for_tests(root_, per_user_folder());
  gallery::DatabaseConnection& connection = gallery::database_connection();
  ASSERT_EQ(connection.open_gallery("public"), 0);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(connection.handle(),
                               "select count(*), max(date_creation), max(id) from _images "
                               "where file = 'IMG_0001.jpg' and id > ?",
                               -1, &statement, nullptr),
            SQLITE_OK);
  sqlite3_bind_int64(statement, 1, photo.id);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
  EXPECT_EQ(sqlite3_column_int64(statement, 1), taken);
  EXPECT_EQ(std::to_string(sqlite3_column_int64(statement, 2)), image_id);
  sqlite3_finalize(statement);
  connection.close();
  gallery::platform::set_folders_for_tests("", "");
}

// Starts a second host on the same port with `home` as HOME; its exit status
// (-1 when it kept running: it shared the port) and what it printed.
int second_host(const std::string& root, const std::string& home, int port, std::string* out) {
  std::string program = root + "/bin/moorview";
  std::string out_path = home + "/second.txt";
  std::vector<std::string> args = {program, "--port", std::to_string(port), "--no-browser"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string home_env = "HOME=" + home;
  char* envp[] = {home_env.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t second = -1;
  int rc = posix_spawn(&second, program.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -2;
  int status = 0;
  for (int i = 0; i < 400 && waitpid(second, &status, WNOHANG) == 0; ++i) usleep(50 * 1000);
  if (kill(second, 0) == 0) {  // still running: it shares the port
    kill(second, SIGKILL);
    waitpid(second, &status, 0);
    return -1;
  }
  *out = file_text(out_path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HostEndToEnd, SecondStartSignsInOnTheRunningHostAndNeverSharesThePort) {
  // The running file is there once the address is printed: a start that
  // follows the address finds this host.
  EXPECT_TRUE(fs::exists(per_user_folder() + "/running-" + std::to_string(port_)));
  // A per-user folder with the keys but without this host's secret: the
  // port is busy, and nothing shares it.
  std::string out;
  std::string stranger = tmp_.path() + "/stranger";
  fs::create_directories(stranger + "/.local/share/moorview");
  fs::copy_file(per_user_folder() + "/keys.ini", stranger + "/.local/share/moorview/keys.ini");
  EXPECT_EQ(second_host(root_, stranger, port_, &out), 1);

  // The same user: a fresh token of the running host, good once.
  ASSERT_EQ(second_host(root_, home_, port_, &out), 0);
  // It opens the running host's names, which it read from the running file.
  const std::string prefix = "moorview: listening on http://" + own_host() + "/?moorview_token=";
  ASSERT_EQ(out.compare(0, prefix.size(), prefix), 0) << out;
  std::string fresh = out.substr(prefix.size(), 64);
  EXPECT_NE(fresh, token_);
  std::string sign_in = "GET /?moorview_token=" + fresh + " HTTP/1.1\r\nHost: " + own_host() +
                        "\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(raw_exchange(sign_in).substr(0, 12), "HTTP/1.1 303");
  EXPECT_EQ(raw_exchange(sign_in).substr(0, 12), "HTTP/1.1 403");

  // Without the secret, or from a page, no token is handed out.
  std::string secret = file_text(per_user_folder() + "/running-" + std::to_string(port_));
  secret = secret.substr(secret.find(' ') + 1, 64);
  auto control = [&](const std::string& value, const std::string& extra) {
    return raw_exchange("GET /.moorview/sign-in HTTP/1.1\r\nHost: " + own_host() +
                        "\r\nX-Moorview-Control: " + value + "\r\n" + extra +
                        "Connection: close\r\n\r\n")
        .substr(0, 12);
  };
  EXPECT_EQ(control(secret, ""), "HTTP/1.1 200");
  EXPECT_EQ(control(std::string(64, '0'), ""), "HTTP/1.1 403");
  EXPECT_EQ(control(secret, "Sec-Fetch-Site: same-origin\r\n"), "HTTP/1.1 403");
  EXPECT_EQ(mode_of(per_user_folder() + "/running-" + std::to_string(port_)), 0600u);
  EXPECT_EQ(stop(), 0);
  EXPECT_FALSE(fs::exists(per_user_folder() + "/running-" + std::to_string(port_)));
}

// A second start on the same data tree on another port (here any free
// one) never serves the galleries a second time: it signs in on the
// running host, which holds the tree, or is refused.
TEST_F(HostEndToEnd, SecondStartOnAnotherPortNeverOpensTheSameDataTree) {
  std::string out;
  std::string stranger = tmp_.path() + "/stranger";
  fs::create_directories(stranger + "/.local/share/moorview");
  fs::copy_file(per_user_folder() + "/keys.ini", stranger + "/.local/share/moorview/keys.ini");
  EXPECT_EQ(second_host(root_, stranger, 0, &out), 1);
  EXPECT_EQ(out, "");

  ASSERT_EQ(second_host(root_, home_, 0, &out), 0);
  const std::string prefix = "moorview: listening on http://" + own_host() + "/?moorview_token=";
  ASSERT_EQ(out.compare(0, prefix.size(), prefix), 0) << out;
  const std::string fresh = out.substr(prefix.size(), 64);
  EXPECT_EQ(raw_exchange("GET /?moorview_token=" + fresh + " HTTP/1.1\r\nHost: " + own_host() +
                         "\r\nConnection: close\r\n\r\n")
                .substr(0, 12),
            "HTTP/1.1 303");
  EXPECT_EQ(mode_of(root_ + "/data/moorview.lock"), 0600u);
  EXPECT_EQ(stop(), 0);
  // With the host gone, the tree is free for the next one.
  EXPECT_EQ(locked_data_tree_port(root_), 0);
}

TEST_F(HostEndToEnd, CreatesTheRunTreeAndStopsCleanly) {
  for (const char* gallery : {"public", "private"})
    for (const char* sub : {"db", "_upload", "_data", "temp"})
      EXPECT_TRUE(fs::is_directory(root_ + "/data/" + gallery + "/" + sub)) << gallery << sub;
  // Both databases are made, keyed, by the creation tool at start-up; the key
  // lives in the per-user folder.
  EXPECT_TRUE(fs::is_regular_file(root_ + "/data/public/db/pub_moorview.db"));
  EXPECT_TRUE(fs::is_regular_file(root_ + "/data/private/db/prv_moorview.db"));
  EXPECT_TRUE(fs::is_regular_file(tmp_.path() + "/home/.local/share/moorview/keys.ini"));
  EXPECT_EQ(stop(), 0);
}

}  // namespace
}  // namespace gallery::host
