#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "request_target.h"

namespace gallery::host {
namespace {

// Longest request line looked at; cpp-httplib refuses longer ones anyway.
constexpr size_t kMaxRequestLine = 16 * 1024;

int wait_for(int sock, short events, time_t sec, time_t usec) {
  int timeout_ms = static_cast<int>(sec * 1000 + usec / 1000);
  pollfd p{sock, events, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

void address_of(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

// A socket stream that rewrites the first line of each request.
class RequestLineStream final : public httplib::Stream {
 public:
  RequestLineStream(int sock, time_t read_sec, time_t read_usec, time_t write_sec,
                    time_t write_usec)
      : sock_(sock),
        read_sec_(read_sec),
        read_usec_(read_usec),
        write_sec_(write_sec),
        write_usec_(write_usec) {}

  // The next bytes read begin a request.
  void start_request() { at_request_line_ = true; }

  // Waits up to `sec` seconds for the next request, in short steps so that
  // a stopping server is noticed.
  bool wait_for_request(time_t sec, const std::atomic<socket_t>& listening) {
    if (pos_ < buffer_.size()) return true;
    for (time_t waited_ms = 0; waited_ms < sec * 1000; waited_ms += 100) {
      if (listening == INVALID_SOCKET) return false;
      int rc = wait_for(sock_, POLLIN, 0, 100 * 1000);
      if (rc != 0) return rc > 0;
    }
    return false;
  }

  bool is_readable() const override {
    return pos_ < buffer_.size() || wait_for(sock_, POLLIN, read_sec_, read_usec_) > 0;
  }

  bool is_writable() const override {
    return wait_for(sock_, POLLOUT, write_sec_, write_usec_) > 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (at_request_line_) {
      at_request_line_ = false;
      if (!take_request_line()) return -1;
    }
    if (pos_ >= buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
      if (fill() <= 0) return -1;
    }
    size_t n = std::min(size, buffer_.size() - pos_);
    memcpy(ptr, buffer_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      address_of(addr, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      address_of(addr, ip, port);
  }

  socket_t socket() const override { return sock_; }

 private:
  // Appends what the socket has to the buffer. Returns the byte count, 0 at
  // the end of the stream, -1 on error or timeout.
  ssize_t fill() {
    if (wait_for(sock_, POLLIN, read_sec_, read_usec_) <= 0) return -1;
    char chunk[4096];
    ssize_t n;
    do {
      n = recv(sock_, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) buffer_.append(chunk, static_cast<size_t>(n));
    return n;
  }

  // Reads up to the end of the request line and puts it back escaped.
  bool take_request_line() {
    if (pos_ > 0) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    size_t end;
    while ((end = buffer_.find('\n')) == std::string::npos) {
      if (buffer_.size() > kMaxRequestLine) return true;  // left for the parser to refuse
      if (fill() <= 0) return !buffer_.empty();
    }
    size_t line_end = end > 0 && buffer_[end - 1] == '\r' ? end - 1 : end;
    buffer_ = escape_request_line(std::string_view(buffer_).substr(0, line_end)) +
              buffer_.substr(line_end);
    return true;
  }

  int sock_;
  time_t read_sec_, read_usec_, write_sec_, write_usec_;
  std::string buffer_;
  size_t pos_ = 0;
  bool at_request_line_ = false;
};

}  // namespace

bool LoopbackServer::process_and_close_socket(socket_t sock) {
  RequestLineStream stream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
                           write_timeout_usec_);
  bool ok = true;
  for (size_t left = keep_alive_max_count_; left > 0; --left) {
    if (!stream.wait_for_request(keep_alive_timeout_sec_, svr_sock_)) break;
    stream.start_request();
    bool connection_closed = false;
    ok = process_request(stream, left == 1 || svr_sock_ == INVALID_SOCKET, connection_closed,
                         [](httplib::Request& req) {
                           req.target = restore_target_query(req.target);
                           // Ranges are answered by the handlers, against the file size.
                           req.ranges.clear();
                         });
    if (!ok || connection_closed) break;
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return ok;
}

}  // namespace gallery::host
