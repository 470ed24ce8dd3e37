/*
 * Lets a second start find the host that already serves a port and get a sign-in token from it.
 * The host's pid, secret and label pass through one small file, and read_running_file is the
 * single parser behind the staleness test, the removal and the lookup. running_host_secret must
 * come first: it returns the secret and fills the names that request_sign_in_token needs to
 * address the host. Both report failure as an empty string.
 */
#include "running_host.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/durable_file.h"
#include "request_guard.h"

namespace gallery::host {
namespace {

bool is_hex_token(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "<pid> <secret> <label>" of a running file; false when it is not of that form.
bool read_running_file(const std::string& path, long* pid, std::string* secret,
                       std::string* label) {
  // O_NOFOLLOW makes the open fail on a link. The owner and mode are then read from the
  // descriptor, so they belong to the very file that is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The longest text fits: a pid of 10 digits, 64 for the secret, 32 for the label, two blanks and
  // a newline make 109 bytes.
  char buffer[128];
  ssize_t n = -1;
  // Only a file of this user that nobody else can read is believed.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 077) == 0)
    n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return false;
  std::string_view text(buffer, static_cast<size_t>(n));
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + blank, *pid);
  // The number must reach right up to the blank, so "12x" is refused, and so are 0 and negative
  // pids, which kill would take for process groups.
  if (ec != std::errc() || ptr != text.data() + blank || *pid <= 0) return false;
  std::string_view rest = text.substr(blank + 1);
  if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  blank = rest.find(' ');
  if (blank == std::string_view::npos) return false;
  // Both parts are checked before either is assigned, so a malformed file leaves *secret and
  // *label as they were; *pid may already have changed.
  if (!is_hex_token(rest.substr(0, blank)) || !is_host_label(rest.substr(blank + 1))) return false;
  secret->assign(rest.substr(0, blank));
  label->assign(rest.substr(blank + 1));
  return true;
}

}  // namespace

std::string running_file_path(const std::string& per_user_folder, int port) {
  return per_user_folder + "/running-" + std::to_string(port);
}

int write_running_file(const std::string& path, std::string_view secret, std::string_view label) {
  std::string text =
      std::to_string(getpid()) + " " + std::string(secret) + " " + std::string(label) + "\n";
  // The pid in the temporary's name lets a later start remove what a
  // killed run left (see remove_leftovers).
  const std::string pattern = ".running-" + std::to_string(getpid()) + "-XXXXXX";
  return platform::replace_file_durably(path, text, 0600, pattern);
}

bool running_file_is_stale(const std::string& path) {
  long pid = 0;
  std::string secret, label;
  // A file that cannot be read or parsed is not called stale, so remove_leftovers keeps it.
  return read_running_file(path, &pid, &secret, &label) && kill(static_cast<pid_t>(pid), 0) != 0 &&
         errno == ESRCH;
}

void remove_running_file(const std::string& path) {
  long pid = 0;
  std::string secret, label;
  // The pid test keeps a file that another run has written in the meantime.
  if (read_running_file(path, &pid, &secret, &label) && pid == getpid()) unlink(path.c_str());
}

std::string running_host_secret(const std::string& per_user_folder, int port, BrowserNames* names) {
  long pid = 0;
  std::string secret, label;
  if (per_user_folder.empty() ||
      !read_running_file(running_file_path(per_user_folder, port), &pid, &secret, &label))
    return {};
  // Only ESRCH proves the process gone. *names is filled just after this test, so a failed lookup
  // leaves it unchanged.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return {};
  *names = {label, port};
  return secret;
}

std::string request_sign_in_token(const BrowserNames& names, std::string_view secret) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(names.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Stays empty when connecting or sending fails, so the status check below turns those failures
  // into "" too.
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string request = std::string("GET ") + kSignInControlPath +
                          " HTTP/1.1\r\nHost: " + browser_host(PseudoHost::kPublic, names) +
                          "\r\n" + kControlHeader + ": " + std::string(secret) +
                          "\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      // The limit is tested before each read of up to 4096 bytes, so the text can pass 64 KiB by
      // less than one buffer. The 10 seconds are for each wait, not for the whole answer.
      // "Connection: close" lets the end of the stream mark the end of the answer.
      while (response.size() < 64 * 1024) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        response.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  close(fd);
  if (response.compare(0, 12, "HTTP/1.1 200") != 0) return {};
  size_t body = response.find("\r\n\r\n");
  if (body == std::string::npos) return {};
  std::string token = response.substr(body + 4);
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  // An answer that is cut short or holds other text fails the 64-digit form and gives "".
  return is_hex_token(token) ? token : std::string();
}

}  // namespace gallery::host
