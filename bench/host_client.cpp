/*
 * Starts a moorview host as a child process, signs in to it and talks HTTP/1.1 to it over
 * loopback. HostProcess carries the state from step to step: start_host fills in the pid, port,
 * host name and token, sign_in trades the token for a cookie, and each later request sends that
 * cookie. Connection keeps one socket between requests and opens a new one when it has none.
 * stop_host comes last, also after a failed start or sign-in.
 */
#include "host_client.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace bench {
namespace {

// Reads byte by byte up to the newline, which is dropped. The timeout applies to each byte; on
// timeout or end of file the partial line is returned, so the caller has to check its form.
std::string read_line(int fd, int timeout_ms) {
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

}  // namespace

int connect_host(const HostProcess& host) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(host.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int Connection::get(const std::string& target, bool keep_alive, int timeout_ms) {
  return send("GET", target, "", "", "", keep_alive, timeout_ms);
}

int Connection::send(const std::string& method, const std::string& target, const std::string& body,
                     const std::string& host_name, const std::string& headers, bool keep_alive,
                     int timeout_ms) {
  if (fd_ < 0 && (fd_ = connect_host(host_)) < 0) return -1;
  std::string request =
      method + " " + target + " HTTP/1.1\r\nHost: " + (host_name.empty() ? host_.host : host_name) +
      "\r\n" + (host_.cookie.empty() ? "" : "Cookie: moorview_token=" + host_.cookie + "\r\n") +
      (keep_alive ? "" : "Connection: close\r\n") + headers;
  // An empty POST still announces Content-Length: 0.
  if (!body.empty() || method == "POST") {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    drop();
    return -1;
  }
  std::string& data = received_;
  // Clearing leaves the capacity in place, which the next reply reuses.
  data.clear();
  size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
    if (!fill(&data, timeout_ms)) return fail();
  // The + 2 keeps the line end of the last header, so each header line in head_ ends in \r\n.
  head_.assign(data, 0, head_end + 2);
  size_t length = 0;
  size_t at = head_.find("Content-Length: ");
  if (at != std::string::npos) length = strtoul(head_.c_str() + at + 16, nullptr, 10);
  // The body starts 4 bytes after head_end, past the blank line. With head_end 100 and length 50,
  // reading goes on until 154 bytes are there.
  while (data.size() < head_end + 4 + length)
    if (!fill(&data, timeout_ms)) return fail();
  body_.assign(data, head_end + 4, length);
  // The status follows the 9 characters of "HTTP/1.1 ".
  int status = atoi(head_.c_str() + 9);
  if (!keep_alive || head_.find("Connection: close") != std::string::npos) drop();
  return status;
}

// Appends what one recv delivers, at most kChunk bytes. False means timeout, error or a closed
// peer, and the timeout starts anew with each call.
bool Connection::fill(std::string* data, int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  // Read straight into the end of the kept bytes.
  constexpr size_t kChunk = 65536;
  const size_t size = data->size();
  data->resize(size + kChunk);
  ssize_t n = recv(fd_, data->data() + size, kChunk, 0);
  data->resize(n > 0 ? size + static_cast<size_t>(n) : size);
  return n > 0;
}

int Connection::fail() {
  drop();
  return -1;
}

// Resetting fd_ makes a repeated call harmless and the next send reconnect.
void Connection::drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool start_host(const std::string& root, const std::string& home, const std::string& data_home,
                const std::string& tmp, HostProcess* host,
                const std::vector<std::string>& run_under) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = root + "/bin/moorview";
  std::vector<std::string> args = run_under;
  args.insert(args.end(), {program, "--port", "0", "--no-browser"});
  // posix_spawn searches no PATH, hence the absolute path. With run_under the wrapper is executed
  // and the moorview path stays in args as its argument.
  if (!run_under.empty()) program = run_under.front();
  std::vector<std::string> env = {
      "HOME=" + home, "XDG_DATA_HOME=" + (data_home.empty() ? home + "/.local/share" : data_home),
      "TMPDIR=" + tmp, "PATH=/usr/bin:/bin"};
  std::vector<char*> argv, envp;
  // These pointers borrow from args and env, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int rc = posix_spawn(&host->pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a child that exits early gives end of file instead of a 60
  // s wait.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    host->pid = -1;
    return false;
  }
  std::string line = read_line(fds[0], 60000);
  close(fds[0]);
  // "moorview: listening on http://public-<label>.localhost:<port>/?moorview_token=<token>"
  const std::string prefix = "moorview: listening on http://";
  size_t eq = line.find("/?moorview_token=");
  size_t colon = line.find(".localhost:");
  // A false return here leaves the child running with its pid set, so the caller must still call
  // stop_host.
  if (line.compare(0, prefix.size(), prefix) != 0 || eq == std::string::npos ||
      colon == std::string::npos || colon > eq)
    return false;
  host->port = atoi(line.c_str() + colon + 11);
  host->host = line.substr(prefix.size(), eq - prefix.size());
  host->token = line.substr(eq + 17);
  return true;
}

bool sign_in(HostProcess* host) {
  Connection c(*host);
  if (c.get("/?moorview_token=" + host->token, false) != 303) return false;
  size_t at = c.head().find("Set-Cookie: moorview_token=");
  if (at == std::string::npos) return false;
  at += 27;
  host->cookie = c.head().substr(at, c.head().find(';', at) - at);
  return true;
}

void stop_host(HostProcess* host) {
  // kill with 0 or -1 would signal a whole group of processes rather than one child.
  if (host->pid <= 0) return;
  kill(host->pid, SIGTERM);
  waitpid(host->pid, nullptr, 0);
  host->pid = -1;
}

}  // namespace bench
