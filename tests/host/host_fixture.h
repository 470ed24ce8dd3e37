// Runs the built host in a temporary run tree and talks to it over loopback:
// the fixture of the host's end-to-end tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/loopback_socket.h"
#include "platform/root_folder.h"
#include "support/temp_folder.h"
#include "support/test_media.h"

namespace gallery::host {

// A theme file every run tree serves.
inline constexpr char kTheme[] = "/template/themes/default/theme.css";

// The whole content of a file ("" when missing).
inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline unsigned mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
}

// A pid that belongs to no process: a child that has exited and been reaped.
inline pid_t gone_pid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// The sockets a process has open (its listening ones and the connections
// it accepted), from /proc.
inline size_t sockets_of(pid_t pid) {
  size_t n = 0;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable).string().rfind("socket:", 0) == 0)
      ++n;
  }
  return n;
}

inline double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Points the library code of this test process at a host's run tree.
class LibraryFolders {
 public:
  LibraryFolders(const std::string& root, const std::string& per_user) {
    gallery::platform::set_folders_for_tests(root, per_user);
  }
  ~LibraryFolders() { gallery::platform::set_folders_for_tests("", ""); }
  LibraryFolders(const LibraryFolders&) = delete;
  LibraryFolders& operator=(const LibraryFolders&) = delete;
};

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path() + "/run";
    home_ = tmp_.path() + "/home";
    namespace fs = std::filesystem;
    fs::create_directories(root_ + "/bin");
    fs::create_directories(home_);
    fs::create_directories(tmp_.path() + "/uploads");
    fs::copy_file(MOORVIEW_PATH, root_ + "/bin/moorview");
    fs::copy_file(GALLERY_LIBRARY_PATH, root_ + "/bin/libgallery.so");
    fs::copy_file(CREATE_DATABASES_PATH, root_ + "/bin/moorview-create-databases");
    fs::copy_file(MEDIA_WORKER_PATH, root_ + "/bin/moorview-media");
    fs::permissions(root_ + "/bin/moorview-media", fs::perms::owner_all);
    fs::permissions(root_ + "/bin/moorview", fs::perms::owner_all);
    fs::permissions(root_ + "/bin/moorview-create-databases", fs::perms::owner_all);
    fs::copy(RUN_TREE_TEMPLATE_DIR, root_ + "/template", fs::copy_options::recursive);
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
  }

  std::string per_user_folder() const { return home_ + "/.local/share/moorview"; }

  // Writes the shared test media as the run tree's public gallery, the
  // per-user folder (its keys) made first, open to its owner only.
  void write_shared_gallery(gallery_test::TestGallery* media) {
    std::filesystem::create_directories(per_user_folder());
    std::filesystem::permissions(per_user_folder(), std::filesystem::perms::owner_all);
    LibraryFolders folders(root_, per_user_folder());
    std::string error;
    ASSERT_EQ(gallery_test::write_test_gallery(root_, "public", media, &error), 0) << error;
  }
  std::string errors() const { return file_text(tmp_.path() + "/stderr.txt"); }

  // Starts the host; with `expect_running` reads its address line, else
  // leaves it to exit (see wait_exit).
  void start(bool expect_running = true, std::vector<std::string> extra_args = {"--no-browser"},
             std::string path_env = "/usr/bin:/bin") {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string err_path = tmp_.path() + "/stderr.txt";
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::string program = root_ + "/bin/moorview";
    std::vector<std::string> args = run_under_;
    args.insert(args.end(), {program, "--port", "0"});
    if (!run_under_.empty()) program = run_under_.front();
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"HOME=" + home_, "XDG_DATA_HOME=" + home_ + "/.local/share",
                                    "TMPDIR=" + tmp_.path() + "/uploads", "PATH=" + path_env};
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    // A preloaded library comes before the sanitizer's runtime.
    if (!extra_env_.empty())
      asan += asan.empty() ? "verify_asan_link_order=0" : ":verify_asan_link_order=0";
    // The runtime finds where a library's dynamic thread-local block begins
    // by guessing from the 16 bytes before it; for a small block that its
    // own allocator put at a page's start it reads its chunk header, and
    // the leak check at exit scans that wild range and dies in its tracer
    // (the host's status SIGABRT). The host's main thread makes such a block
    // when the unloaded library's dependencies run their destructors. The
    // blocks are heap chunks that the leak check reaches from the thread's
    // own block vector anyway: the host runs without the guess.
    if (!asan.empty()) asan += ":intercept_tls_get_addr=0";
    if (!asan.empty()) env.push_back("ASAN_OPTIONS=" + asan);
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (out_fd_ >= 0) close(out_fd_);
    out_fd_ = fds[0];
    ASSERT_EQ(rc, 0);
    if (!expect_running) return;

    std::string line = read_line(kAnswerSeconds * 1000 * slow_factor_);
    ASSERT_TRUE(parse_address_line(line, &label_, &port_)) << line << errors();
    size_t eq = line.find("/?moorview_token=");
    ASSERT_NE(eq, std::string::npos) << line;
    token_url_ = line.substr(line.find('/', line.find("localhost:")));
    token_ = line.substr(eq + 17);
    ASSERT_EQ(token_.size(), 64u);
  }

  // "moorview: listening on http://public-<label>.localhost:<port>/...":
  // the run's label (32 hex digits) and the port.
  static bool parse_address_line(const std::string& line, std::string* label, int* port) {
    const std::string prefix = "moorview: listening on http://public-";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    size_t dot = line.find(".localhost:", prefix.size());
    if (dot != prefix.size() + 32) return false;
    *label = line.substr(prefix.size(), 32);
    if (label->find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    *port = atoi(line.c_str() + dot + 11);
    return *port > 0;
  }

  // Starts the host and signs in with the printed token, keeping the
  // response head and the session cookie.
  void start_and_sign_in() {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(sign_in());
  }

  // Signs in to the running host with the printed token.
  void sign_in() {
    sign_in_head_ = raw_response_head("GET /viewer.html?a=1?b&moorview_token=" + token_ +
                                      "&c=%3F HTTP/1.1\r\nHost: " + own_host() +
                                      "\r\nConnection: close\r\n\r\n");
    const std::string key = "\r\nSet-Cookie: moorview_token=";
    size_t at = sign_in_head_.find(key);
    ASSERT_NE(at, std::string::npos) << sign_in_head_;
    at += key.size();
    session_ = sign_in_head_.substr(at, sign_in_head_.find(';', at) - at);
  }

  // The exit status of a host that ends by itself (-1 unless it exited).
  int wait_exit() {
    int status = 0;
    pid_t done = -1;
    for (int i = 0; i < 600 && (done = waitpid(pid_, &status, WNOHANG)) == 0; ++i)
      usleep(50 * 1000);
    if (done != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string read_line(int timeout_ms) { return line_from(out_fd_, timeout_ms); }

  // One line from `fd`, without its end; what came when `timeout_ms` pass
  // without a byte.
  static std::string line_from(int fd, int timeout_ms) {
    std::string line;
    char c;
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) break;
      if (read(fd, &c, 1) != 1 || c == '\n') break;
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
    const bool clean = done >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // What the host said on its way out tells why it did not end well.
    if (!clean) std::fprintf(stderr, "host's own errors:\n%s\n", errors().c_str());
    if (done < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // The host names of the run, as the browser uses them.
  std::string own_host() const {
    return "public-" + label_ + ".localhost:" + std::to_string(port_);
  }
  std::string private_host() const {
    return "private-" + label_ + ".localhost:" + std::to_string(port_);
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(kAnswerSeconds * slow_factor_);
    c.set_read_timeout(kAnswerSeconds * slow_factor_);
    c.set_url_encode(false);  // targets go out exactly as written here
    return c;
  }

  httplib::Headers headers(const std::string& host = "") const {
    return {{"Host", host.empty() ? own_host() : host}, {"Cookie", "moorview_token=" + session_}};
  }

  int status_of(const httplib::Result& r) const { return r ? r->status : -1; }

  // A connected loopback socket to the host (-1 on failure).
  int connect_socket() const { return gallery_test::connect_loopback(port_); }

  // Everything the host sends on `fd` until it closes the connection or
  // `timeout_ms` pass without a byte.
  static std::string read_until_closed(int fd, int timeout_ms) {
    std::string response;
    char buffer[16384];
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) break;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      response.append(buffer, static_cast<size_t>(n));
    }
    return response;
  }

  // A GET of `target` on the own host, with the session unless told not to.
  std::string get_request(const std::string& target, bool with_cookie = true,
                          const std::string& extra = "") const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + own_host() + "\r\n" +
           (with_cookie ? "Cookie: moorview_token=" + session_ + "\r\n" : "") + extra + "\r\n";
  }

  // Waits (up to 30 s) until the host holds at least `count` sockets.
  bool host_holds_sockets(size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sockets_of(pid_) < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      usleep(10 * 1000);
    }
    return true;
  }

  // Sends `request` as it stands and returns everything up to the close
  // (or what came within `timeout_ms`; 0: the time an answer may take).
  std::string raw_exchange(const std::string& request, int timeout_ms = 0) const {
    if (timeout_ms == 0) timeout_ms = kAnswerSeconds * 1000 * slow_factor_;
    int fd = connect_socket();
    if (fd < 0) return {};
    std::string response;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size()))
      response = read_until_closed(fd, timeout_ms);
    close(fd);
    return response;
  }

  // Sends `request` as it stands and returns the response up to its blank line.
  std::string raw_response_head(const std::string& request) const {
    std::string response = raw_exchange(request);
    return response.substr(0, response.find("\r\n\r\n") + 2);
  }

  gallery_test::TempFolder tmp_;
  // A program and its options that start() runs the host under (absolute
  // path first); empty: the host runs by itself.
  std::vector<std::string> run_under_;
  // More "NAME=value" entries of the host's environment (a preloaded
  // fault-injection layer and its settings).
  std::vector<std::string> extra_env_;
  // How long an answer may take before a test gives up on it: long, since a
  // loaded machine can hold a request for many seconds and a passing test
  // never waits it out.
  static constexpr int kAnswerSeconds = 60;
  // How many times longer than usual the host may take to start and answer
  // (a host run under valgrind).
  int slow_factor_ = 1;
  std::string root_, home_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
  std::string label_, token_, token_url_, session_, sign_in_head_;
};

}  // namespace gallery::host
