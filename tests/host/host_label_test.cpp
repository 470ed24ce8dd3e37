// The run's label, seen from a second local user: the user's browser sends
// the session cookie to every port of the host names the label is part of,
// so whoever learns it can have the browser hand the cookie to a program of
// theirs. These tests run that user (nobody, 65534) in a child process that
// drops root's rights; they are skipped when the tests do not run as root.
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host_fixture.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

// The label of a run as a reply may give it away: "public-" or "private-",
// 32 hex digits, ".localhost". "" when the text names none.
std::string label_in(const std::string& text) {
  for (const std::string prefix : {"public-", "private-"}) {
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
      std::string label = text.substr(at + prefix.size(), 32);
      if (label.size() == 32 && label.find_first_not_of("0123456789abcdef") == std::string::npos &&
          text.compare(at + prefix.size() + 32, 10, ".localhost") == 0)
        return label;
    }
  }
  return {};
}

bool write_text(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Everything `fd` gives until its writer closes it.
std::string all_from(int fd) {
  std::string text;
  char buffer[16384];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// A child process running as the second user. `body` gets a pipe from the
// parent and one to it; the child ends with its result, never returning into
// the test (its exit status is 99 when the rights could not be dropped).
class OtherUser {
 public:
  explicit OtherUser(const std::function<int(int from_parent, int to_parent)>& body) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0 ||
          getuid() != kOtherUser || geteuid() != kOtherUser || setuid(0) == 0)
        _exit(99);
      _exit(body(down[0], up[1]));
    }
    close(down[0]);
    close(up[1]);
    to_child_ = down[1];
    from_child_ = up[0];
  }
  ~OtherUser() { wait(); }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  int to_child() const { return to_child_; }
  int from_child() const { return from_child_; }
  // The child's exit status (-1 when it did not exit by itself).
  int wait() {
    if (to_child_ >= 0) close(to_child_);
    to_child_ = -1;
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (from_child_ >= 0) close(from_child_);
    from_child_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  int status_ = -1;
};

class HostLabel : public HostFixture {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root to run a second local user (uid 65534) beside the host's";
    OtherUser probe([](int, int) { return 0; });
    if (probe.wait() != 0)
      GTEST_SKIP() << "root here cannot switch to uid 65534 (a user namespace without it)";
    HostFixture::SetUp();
  }
};

// Requests anyone on the machine can send to the host's port (it is in
// /proc/net/tcp), none with the cookie: no Host, foreign names, guessed
// names, refused heads, the host's own roads.
std::vector<std::string> anonymous_requests(int port) {
  const std::string p = std::to_string(port);
  const std::string close = "Connection: close\r\n\r\n";
  return {
      "GET / HTTP/1.1\r\n" + close,
      "GET / HTTP/1.0\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + close,
      "GET / HTTP/1.1\r\nHost: localhost:" + p + "\r\n" + close,
      "GET /index.html HTTP/1.1\r\nHost: public.localhost:" + p + "\r\n" + close,
      "GET / HTTP/1.1\r\nHost: private-0123456789abcdef0123456789abcdef.localhost:" + p + "\r\n" +
          close,
      "GET /switch_gallery?next=/ HTTP/1.1\r\nHost: public.localhost:" + p + "\r\n" + close,
      "GET /?moorview_token=" + std::string(64, '0') + " HTTP/1.1\r\nHost: public.localhost:" + p +
          "\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: "
          "document\r\n" +
          close,
      "GET /.moorview/sign-in HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + close,
      "POST /ws.php HTTP/1.1\r\nHost: public.localhost:" + p +
          "\r\nOrigin: http://evil.example\r\nContent-Length: 0\r\n" + close,
      "OPTIONS * HTTP/1.1\r\nHost: public.localhost:" + p + "\r\n" + close,
      "FROB / HTTP/1.1\r\nHost: public.localhost:" + p + "\r\n" + close,
      "POST / HTTP/1.1\r\nHost: public.localhost:" + p + "\r\nTransfer-Encoding: chunked\r\n" +
          close,
      "GET / HTTP/1.1\r\nHost: public.localhost:" + p + "\r\nX-Long: " + std::string(70000, 'a') +
          "\r\n" + close,
      "BAD\r\n\r\n",
  };
}

TEST_F(HostLabel, NoAnswerToAnotherUserNamesTheLabel) {
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  const std::vector<std::string> requests = anonymous_requests(port_);
  OtherUser other([&](int, int to_parent) {
    for (const std::string& request : requests) {
      std::string reply = raw_exchange(request);
      if (!write_text(to_parent, std::to_string(reply.size()) + "\n" + reply)) return 1;
    }
    return 0;
  });
  const std::string replies = all_from(other.from_child());
  ASSERT_EQ(other.wait(), 0);
  size_t at = 0;
  for (const std::string& request : requests) {
    SCOPED_TRACE(request.substr(0, request.find("\r\n")));
    size_t end = replies.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    size_t size = std::stoul(replies.substr(at, end - at));
    std::string reply = replies.substr(end + 1, size);
    at = end + 1 + size;
    // Every one is refused (or the connection closed), and names nothing of the run.
    if (!reply.empty() || &request == &requests.front()) {
      EXPECT_EQ(reply.substr(0, 10), "HTTP/1.1 4") << reply.substr(0, 200);
    }
    EXPECT_EQ(reply.find(label_), std::string::npos) << reply.substr(0, reply.find("\r\n\r\n"));
    EXPECT_EQ(label_in(reply), "");
    EXPECT_EQ(reply.find(session_), std::string::npos);
    EXPECT_EQ(reply.find(token_), std::string::npos);
  }
  EXPECT_EQ(stop(), 0);
}

// The road of the theft: the other user sends the user's browser to a name
// of their own port, the browser sends the cookie along when that name is
// the cookie's (a cookie set by a host goes to every port of that host
// name), and the other user replays it to the host. Here the test plays the
// browser by that rule, the child the other user with what it could learn.
TEST_F(HostLabel, ACookieStolenThroughALearnedNameOpensNothing) {
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  const int host_port = port_;
  OtherUser other([&](int from_parent, int to_parent) {
    std::string label = label_in(raw_exchange("GET / HTTP/1.1\r\nConnection: close\r\n\r\n"));
    std::string name = label.empty() ? "public.localhost" : "public-" + label + ".localhost";
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
      return 2;
    write_text(to_parent, name + " " + std::to_string(ntohs(addr.sin_port)) + "\n");
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, kAnswerSeconds * 1000) <= 0) return 3;
    int browser = accept(listener, nullptr, nullptr);
    std::string head = read_until_closed(browser, kAnswerSeconds * 1000);
    close(browser);
    std::string cookie;
    size_t at = head.find("\r\nCookie: ");
    if (at != std::string::npos) cookie = head.substr(at + 10, head.find("\r\n", at + 2) - at - 10);
    std::string reply =
        raw_exchange("GET /index.html HTTP/1.1\r\nHost: " + name + ":" + std::to_string(host_port) +
                     "\r\nCookie: " + cookie + "\r\nConnection: close\r\n\r\n");
    write_text(to_parent, (cookie.empty() ? "no-cookie " : "cookie ") +
                              reply.substr(0, reply.find("\r\n")) + "\n");
    line_from(from_parent, kAnswerSeconds * 1000);  // holds its port until the parent is done
    return 0;
  });
  std::string offer = line_from(other.from_child(), kAnswerSeconds * 1000);
  size_t blank = offer.find(' ');
  ASSERT_NE(blank, std::string::npos) << offer;
  const std::string name = offer.substr(0, blank);
  const int their_port = std::stoi(offer.substr(blank + 1));
  EXPECT_EQ(name, "public.localhost");  // a guess: nothing told it the label

  // The browser: the cookie goes to the name it was set by, on any port.
  const bool cookie_goes = name == "public-" + label_ + ".localhost";
  port_ = their_port;
  int fd = connect_socket();
  port_ = host_port;
  ASSERT_GE(fd, 0);
  std::string visit = "GET / HTTP/1.1\r\nHost: " + name + ":" + std::to_string(their_port) +
                      "\r\n" + (cookie_goes ? "Cookie: moorview_token=" + session_ + "\r\n" : "") +
                      "\r\n";
  ASSERT_EQ(send(fd, visit.data(), visit.size(), MSG_NOSIGNAL), static_cast<ssize_t>(visit.size()));
  shutdown(fd, SHUT_WR);
  std::string outcome = line_from(other.from_child(), kAnswerSeconds * 1000);
  close(fd);
  write_text(other.to_child(), "done\n");
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(outcome, "no-cookie HTTP/1.1 403 Forbidden");

  // With the cookie itself, any name but the run's own gets nothing either:
  // the fixed names, the run's name on another port, another label, and
  // the run's name written in a form that decodes to it.
  const std::string own = own_host();
  const std::string p = std::to_string(port_);
  const std::string guesses[] = {
      "public.localhost:" + p,
      "private.localhost:" + p,
      "public-" + label_ + ".localhost:" + std::to_string(their_port),
      "public-" + label_ + ".localhost",
      "public-0123456789abcdef0123456789abcdef.localhost:" + p,
      "PUBLIC-" + label_ + ".localhost:" + p,
      "publi%63-" + label_ + ".localhost:" + p,
      "public-" + label_ + "%2elocalhost:" + p,
      own + "%00",
      own + "%00.evil.example",
      own + std::string(1, '\0'),
      own + std::string(1, '\0') + "x",
      own + ".",
  };
  for (const std::string& host : guesses) {
    std::string reply =
        raw_exchange("GET /index.html HTTP/1.1\r\nHost: " + host +
                     "\r\nCookie: moorview_token=" + session_ + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.substr(0, 10), "HTTP/1.1 4") << host;
    EXPECT_EQ(reply.find(label_), std::string::npos) << host;
  }
  // An Origin is compared as it came, too.
  for (const std::string& origin :
       {"http://publi%63-" + label_ + ".localhost:" + p, "http://" + own + "%00"}) {
    std::string reply =
        raw_exchange("POST /ws.php?method=x HTTP/1.1\r\nHost: " + own + "\r\nOrigin: " + origin +
                     "\r\nCookie: moorview_token=" + session_ +
                     "\r\nSec-Fetch-Site: same-origin\r\nContent-Length: "
                     "0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 403") << origin;
  }
  // ...and the run's own name with the cookie still opens the gallery.
  EXPECT_EQ(raw_exchange("GET /index.html HTTP/1.1\r\nHost: " + own +
                         "\r\nCookie: moorview_token=" + session_ + "\r\nConnection: close\r\n\r\n")
                .substr(0, 12),
            "HTTP/1.1 200");
  EXPECT_EQ(stop(), 0);
}

// What the other user reads of the host's processes in /proc, each file
// as "<name> <denied|readable> <label found 0/1>".
std::string proc_view(pid_t pid, const std::string& label) {
  std::string view;
  const std::string base = "/proc/" + std::to_string(pid) + "/";
  for (const char* name : {"cmdline", "comm", "status", "stat", "environ", "maps", "mem", "auxv",
                           "stack", "syscall", "io", "mountinfo", "cwd/", "root/", "fd/"}) {
    std::string path = base + name;
    std::string text;
    bool readable;
    if (path.back() == '/') {
      std::error_code error;
      fs::directory_iterator it(path, error);
      readable = !error;
      if (readable)
        for (const auto& entry : it) text += entry.path().string() + "\n";
    } else {
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      readable = fd >= 0;
      char buffer[65536];
      ssize_t n = 0;
      while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
      if (fd >= 0) readable = n == 0 || text.size() > 0;
      if (fd >= 0) close(fd);
    }
    view += std::string(name) + (readable ? " readable " : " denied ") +
            (text.find(label) != std::string::npos ? "1\n" : "0\n");
  }
  return view;
}

// Every file below `folder` the other user can open, and whether it holds
// the label: "<path> <0/1>" lines. Folders it cannot list are left out.
std::string readable_files(const std::string& folder, const std::string& label) {
  std::string view;
  std::error_code error;
  for (fs::recursive_directory_iterator
           it(folder, fs::directory_options::skip_permission_denied, error),
       end;
       !error && it != end; it.increment(error)) {
    // Programs and libraries are built before any run; what a run writes is small.
    if (!it->is_regular_file(error) || it->file_size(error) > (4u << 20)) continue;
    std::string text = file_text(it->path().string());
    if (access(it->path().c_str(), R_OK) == 0)
      view += it->path().string() + (text.find(label) != std::string::npos ? " 1\n" : " 0\n");
  }
  return view;
}

// Every other way the label could reach a second local user, each closed:
// the host's arguments and environment, its /proc files, the files and
// folders of the run (the 0600 running file and sign-in page, the log in the
// 0700 per-user folder), and the Referer of a link out of a page.
TEST_F(HostLabel, NoOtherChannelGivesTheLabelAway) {
  // A stand-in for xdg-open, so that the sign-in page is written.
  tmp_.write("fakebin/xdg-open", "#!/bin/sh\nexit 0\n");
  fs::permissions(tmp_.path() + "/fakebin/xdg-open", fs::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(start(true, {}, tmp_.path() + "/fakebin:/usr/bin:/bin"));
  ASSERT_NO_FATAL_FAILURE(sign_in());
  // The folders above the run tree and the home open to everyone, as a
  // home often is: the product's own modes must do the closing.
  for (const std::string& folder :
       {tmp_.path(), root_, home_, home_ + "/.local", home_ + "/.local/share", root_ + "/bin"})
    fs::permissions(folder, static_cast<fs::perms>(0755));
  // A page reached after a refusal would be logged if anything logs names.
  raw_exchange("GET /nothing.html HTTP/1.1\r\nHost: " + own_host() +
               "\r\nCookie: moorview_token=" + session_ + "\r\nConnection: close\r\n\r\n");

  const std::string running = per_user_folder() + "/running-" + std::to_string(port_);
  const std::string sign_in_page = per_user_folder() + "/sign-in-" + std::to_string(pid_) + ".html";
  for (int i = 0; i < 200 && !fs::exists(sign_in_page); ++i) usleep(20 * 1000);
  // Those two hold the label (the test reads them as the user)...
  ASSERT_NE(file_text(running).find(label_), std::string::npos);
  ASSERT_NE(file_text(sign_in_page).find(label_), std::string::npos);
  EXPECT_EQ(mode_of(running), 0600u);
  EXPECT_EQ(mode_of(sign_in_page), 0600u);
  EXPECT_EQ(mode_of(per_user_folder()), 0700u);
  EXPECT_EQ(mode_of(root_ + "/data"), 0700u);
  // ...and the host's arguments and environment do not.
  EXPECT_EQ(file_text("/proc/" + std::to_string(pid_) + "/cmdline").find(label_),
            std::string::npos);
  EXPECT_EQ(file_text("/proc/" + std::to_string(pid_) + "/environ").find(label_),
            std::string::npos);

  const pid_t host = pid_;
  const std::string tree = tmp_.path();  // the run tree, the home, the uploads
  OtherUser other([&](int, int to_parent) {
    std::string view = proc_view(host, label_);
    view += readable_files(tree, label_);
    view += access(running.c_str(), R_OK) == 0 ? "running readable\n" : "running denied\n";
    view += access(sign_in_page.c_str(), R_OK) == 0 ? "page readable\n" : "page denied\n";
    return write_text(to_parent, view) ? 0 : 1;
  });
  const std::string view = all_from(other.from_child());
  ASSERT_EQ(other.wait(), 0);
  // Nothing it reads holds the label.
  EXPECT_EQ(view.find(" 1\n"), std::string::npos) << view;
  // The arguments and names are readable to everyone (unless /proc hides
  // them), the rest the kernel keeps to the host's own user (the access
  // rules of ptrace).
  for (const char* closed :
       {"environ", "maps", "mem", "auxv", "stack", "syscall", "io", "cwd/", "root/", "fd/"})
    EXPECT_NE(view.find(std::string(closed) + " denied 0\n"), std::string::npos) << closed;
  EXPECT_NE(view.find("running denied\n"), std::string::npos) << view;
  EXPECT_NE(view.find("page denied\n"), std::string::npos) << view;

  // A link out of a page: every answer asks the browser to send no Referer
  // beyond the page's own origin, the sign-in page none at all.
  auto c = client();
  for (const char* target : {"/index.html", "/viewer.html", kTheme, "/switch_gallery?next=/"}) {
    auto r = c.Get(target, headers());
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), "same-origin") << target;
  }
  EXPECT_NE(file_text(sign_in_page).find("<meta name=\"referrer\" content=\"no-referrer\">"),
            std::string::npos);
  EXPECT_EQ(stop(), 0);
}

}  // namespace
}  // namespace gallery::host
