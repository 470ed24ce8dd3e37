// Runs the built host in a temporary run tree and talks to it over HTTP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

class HostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path() + "/run";
    fs::create_directories(root_ + "/bin");
    fs::create_directories(tmp_.path() + "/home");
    fs::create_directories(tmp_.path() + "/uploads");
    fs::copy_file(MOORVIEW_PATH, root_ + "/bin/moorview");
    fs::copy_file(GALLERY_LIBRARY_PATH, root_ + "/bin/libgallery.so");
    fs::copy_file(CREATE_DATABASES_PATH, root_ + "/bin/moorview-create-databases");
    fs::permissions(root_ + "/bin/moorview", fs::perms::owner_all);
    fs::permissions(root_ + "/bin/moorview-create-databases", fs::perms::owner_all);
    fs::copy(RUN_TREE_TEMPLATE_DIR, root_ + "/template", fs::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(start());
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
  }

  void start() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string program = root_ + "/bin/moorview";
    std::vector<std::string> args = {program, "--port", "0", "--no-browser"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"HOME=" + tmp_.path() + "/home",
                                    "XDG_DATA_HOME=" + tmp_.path() + "/home/.local/share",
                                    "TMPDIR=" + tmp_.path() + "/uploads", "PATH=/usr/bin:/bin"};
    if (const char* asan = getenv("ASAN_OPTIONS"))
      env.push_back(std::string("ASAN_OPTIONS=") + asan);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_fd_ = fds[0];
    ASSERT_EQ(rc, 0);

    std::string line = read_line(20000);
    const std::string prefix = "moorview: listening on http://public.localhost:";
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    port_ = std::stoi(line.substr(prefix.size()));
    size_t eq = line.find("/?moorview_token=");
    ASSERT_NE(eq, std::string::npos) << line;
    token_url_ = line.substr(line.find('/', prefix.size()));
    token_ = line.substr(eq + 17);
    ASSERT_EQ(token_.size(), 64u);
  }

  std::string read_line(int timeout_ms) {
    std::string line;
    char c;
    while (true) {
      pollfd p{out_fd_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) break;
      if (read(out_fd_, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

  // Sends SIGTERM and returns the exit status (-1 unless it exited).
  int stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    pid_t done = waitpid(pid_, &status, 0);
    pid_ = -1;
    if (done < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(10);
    c.set_read_timeout(10);
    c.set_url_encode(false);  // targets go out exactly as written here
    return c;
  }

  httplib::Headers headers(const std::string& host = "") const {
    return {{"Host", host.empty() ? "public.localhost:" + std::to_string(port_) : host},
            {"Cookie", "moorview_token=" + token_}};
  }

  int status_of(const httplib::Result& r) const { return r ? r->status : -1; }

  // Sends `request` as it stands and returns the response up to its blank line.
  std::string raw_response_head(const std::string& request) const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      ssize_t n;
      while (response.find("\r\n\r\n") == std::string::npos &&
             (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        response.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return response.substr(0, response.find("\r\n\r\n") + 2);
  }

  TempFolder tmp_;
  std::string root_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
  std::string token_, token_url_;
};

TEST_F(HostEndToEnd, TokenUrlSetsTheCookieAndCookieOpensTheTheme) {
  auto c = client();
  httplib::Headers plain = {{"Host", "public.localhost:" + std::to_string(port_)}};
  auto r = c.Get(token_url_.c_str(), plain);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  std::string cookie = r->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie, "moorview_token=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");

  // The target keeps everything but the token, a second "?" and escapes
  // included. (cpp-httplib's client decodes header values, so this one is
  // read from the socket.)
  std::string head =
      raw_response_head("GET /viewer.html?a=1?b&moorview_token=" + token_ +
                        "&c=%3F HTTP/1.1\r\nHost: public.localhost:" + std::to_string(port_) +
                        "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 303") << head;
  EXPECT_NE(head.find("\r\nLocation: /viewer.html?a=1?b&c=%3F\r\n"), std::string::npos) << head;

  r = c.Get("/template/themes/default/theme.css", headers());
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
  const std::string own = "public.localhost:" + std::to_string(port_);
  EXPECT_EQ(status_of(c.Get(theme.c_str(), {{"Host", own}})), 403);
  EXPECT_EQ(status_of(c.Get(theme.c_str(),
                            {{"Host", own}, {"Cookie", "moorview_token=" + std::string(64, '0')}})),
            403);
  EXPECT_EQ(status_of(c.Get(("/?moorview_token=" + std::string(64, '0')).c_str(), {{"Host", own}})),
            403);
  EXPECT_EQ(status_of(c.Get(theme.c_str(), headers("evil.example:" + std::to_string(port_)))), 403);
  EXPECT_EQ(status_of(c.Get(theme.c_str(), headers("public.localhost:47801"))), 403);
  EXPECT_EQ(status_of(c.Get(theme.c_str(), headers("PUBLIC.localhost:" + std::to_string(port_)))),
            403);
  EXPECT_EQ(status_of(c.Get(theme.c_str(), headers("127.0.0.1:" + std::to_string(port_)))), 403);
  EXPECT_EQ(status_of(c.Get(theme.c_str(), headers("private.localhost:" + std::to_string(port_)))),
            200);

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
  same_origin.emplace("Origin", "http://public.localhost:" + std::to_string(port_));
  same_origin.emplace("Sec-Fetch-Site", "same-origin");
  EXPECT_EQ(
      status_of(c.Post("/index.html", same_origin, "a=1", "application/x-www-form-urlencoded")),
      200);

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
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostEndToEnd, SecondHostCannotShareThePort) {
  std::string program = root_ + "/bin/moorview";
  std::string port = std::to_string(port_);
  std::vector<std::string> args = {program, "--port", port, "--no-browser"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string home = "HOME=" + tmp_.path() + "/home";
  char* envp[] = {home.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t second = -1;
  ASSERT_EQ(posix_spawn(&second, program.c_str(), &actions, nullptr, argv.data(), envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  for (int i = 0; i < 200 && waitpid(second, &status, WNOHANG) == 0; ++i) usleep(50 * 1000);
  if (kill(second, 0) == 0) {  // still running: it shares the port
    kill(second, SIGKILL);
    waitpid(second, &status, 0);
    FAIL() << "a second host listens on the same port";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(stop(), 0);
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
