#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "request_target.h"

namespace gallery::host {
namespace {

constexpr int kBacklog = 512;

using Clock = std::chrono::steady_clock;

// A thread for every connection, at most kMaxConnectionThreads at a time (a
// connection beyond that waits for one). A few spare threads wait for the
// next connection: waking a waiting thread is much quicker than starting one
// on a busy machine. Threads beyond the spares end after a quiet while.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  ConnectionThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    top_up();
  }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(fn));
    top_up();
    job_ready_.notify_one();
  }

  // Waits until every connection has been served and every thread is gone.
  void shutdown() override {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    job_ready_.notify_all();
    all_done_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  static constexpr size_t kSpareThreads = 4;

  // Starts threads until every queued connection and the spares have one.
  void top_up() {
    while (free_ < jobs_.size() + kSpareThreads && running_ < kMaxConnectionThreads) {
      ++running_;
      ++free_;
      std::thread([this] { work(); }).detach();
    }
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      if (jobs_.empty()) {
        if (stopping_) break;
        bool got = job_ready_.wait_for(lock, std::chrono::seconds(30),
                                       [this] { return !jobs_.empty() || stopping_; });
        if (!got && free_ > kSpareThreads) break;
        continue;
      }
      std::function<void()> fn = std::move(jobs_.front());
      jobs_.pop_front();
      --free_;
      lock.unlock();
      fn();
      fn = nullptr;
      lock.lock();
      ++free_;
    }
    --free_;
    --running_;
    all_done_.notify_all();  // under the lock: `this` may go away right after
  }

  std::mutex mutex_;
  std::condition_variable job_ready_;
  std::condition_variable all_done_;
  size_t running_ = 0;  // threads started and not yet ended
  size_t free_ = 0;     // of those, the ones not serving a connection
  bool stopping_ = false;
  std::deque<std::function<void()>> jobs_;
};

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Polls `sock` for `events`, or until `wake_fd` becomes readable (-1: not
// watched). 1 when the socket is ready, 0 on timeout or wake-up, -1 on error.
int wait_for(int sock, short events, int timeout_ms, int wake_fd = -1) {
  pollfd p[2] = {{sock, events, 0}, {wake_fd, POLLIN, 0}};
  int rc;
  do {
    rc = poll(p, wake_fd >= 0 ? 2 : 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return rc;
  if (wake_fd >= 0 && (p[1].revents & POLLIN)) return 0;
  return 1;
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

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// What the framing found in one request head.
struct RequestHead {
  int refusal = 0;          // an HTTP status to answer at once, 0 to go on
  std::string parser_head;  // the head as cpp-httplib gets it
  std::string target;       // the exact target
  bool has_range = false;
  std::string range;        // the held-back Range value
  uint64_t body_length = 0;
};

// "multipart/form-data; boundary="a b"" becomes "multipart/form-data;
// boundary=a b": cpp-httplib takes the boundary as written after "=".
std::string unquoted_multipart_type(std::string_view value) {
  std::string_view type = trim(value.substr(0, value.find(';')));
  if (!equal_ignoring_case(type, "multipart/form-data")) return std::string(value);
  std::string lower(value);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  size_t at = lower.find("boundary=");
  if (at == std::string::npos) return std::string(value);
  std::string_view rest = value.substr(at + 9);
  if (rest.empty() || rest.front() != '"') return std::string(value);
  size_t close = rest.find('"', 1);
  if (close == std::string_view::npos) return std::string(value);
  return "multipart/form-data; boundary=" + std::string(rest.substr(1, close - 1));
}

// Parses the head text (request line to the blank line, inclusive).
RequestHead frame_head(std::string_view head) {
  RequestHead out;
  size_t line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) {
    out.refusal = 400;
    return out;
  }
  if (line_end > kMaxRequestLine) {
    out.refusal = 414;
    return out;
  }
  std::string_view line = head.substr(0, line_end);
  size_t first = line.find(' ');
  size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) {
    out.refusal = 400;
    return out;
  }
  out.target = std::string(line.substr(first + 1, second - first - 1));
  out.parser_head = std::string(line.substr(0, first + 1)) + parser_target(out.target) +
                    std::string(line.substr(second)) + "\r\n";

  bool have_length = false;
  size_t at = line_end + 2;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    std::string_view header = head.substr(at, end - at);
    at = end + 2;
    if (header.empty()) break;
    size_t colon = header.find(':');
    std::string_view name = colon == std::string_view::npos ? header : header.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? "" : trim(header.substr(colon + 1));
    if (equal_ignoring_case(name, "Range")) {
      out.has_range = true;
      out.range = std::string(value);
      continue;
    }
    if (equal_ignoring_case(name, "Transfer-Encoding")) {
      out.refusal = 411;  // bodies come with a length, so that they can be bounded
      return out;
    }
    if (equal_ignoring_case(name, "Content-Length")) {
      uint64_t length = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() ||
          (have_length && length != out.body_length)) {
        out.refusal = 400;
        return out;
      }
      have_length = true;
      out.body_length = length;
    }
    if (equal_ignoring_case(name, "Content-Type")) {
      out.parser_head += std::string(name) + ": " + unquoted_multipart_type(value) + "\r\n";
      continue;
    }
    out.parser_head += std::string(header) + "\r\n";
  }
  out.parser_head += "\r\n";
  return out;
}

const char* reason_of(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

const char* text_of(int status) {
  switch (status) {
    case 408: return "The request did not arrive in time.\n";
    case 411: return "A request body needs a Content-Length.\n";
    case 414: return "The request line is too long.\n";
    case 431: return "The request headers are too long.\n";
    default: return "Bad request.\n";
  }
}

// A socket stream that reads each request head itself (see the header).
class FramedStream final : public httplib::Stream {
 public:
  FramedStream(int sock, int wake_fd, time_t read_sec, time_t read_usec, time_t write_sec,
               time_t write_usec)
      : sock_(sock),
        wake_fd_(wake_fd),
        read_ms_(static_cast<int>(read_sec * 1000 + read_usec / 1000)),
        write_ms_(static_cast<int>(write_sec * 1000 + write_usec / 1000)) {}

  enum HeadResult { kHeadRead, kNoRequest, kHeadTimeout, kHeadTooLarge, kLineTooLong };

  // Waits up to `idle_ms` for a request to begin, then reads its head within
  // the head deadline. On kHeadRead the buffer starts with the head.
  HeadResult read_head(int idle_ms) {
    if (pos_ > 0) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    if (buffer_.empty()) {
      if (wait_for(sock_, POLLIN, idle_ms, wake_fd_) <= 0) return kNoRequest;
      if (fill() <= 0) return kNoRequest;
    }
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(kHeadDeadlineSeconds);
    size_t searched = 0;
    while (true) {
      size_t end = buffer_.find("\r\n\r\n", searched);
      if (end != std::string::npos) {
        head_end_ = end + 4;
        return kHeadRead;
      }
      searched = buffer_.size() < 3 ? 0 : buffer_.size() - 3;
      if (buffer_.find('\n') == std::string::npos && buffer_.size() > kMaxRequestLine)
        return kLineTooLong;
      if (buffer_.size() > kMaxRequestHead) return kHeadTooLarge;
      int rc = wait_for(sock_, POLLIN, milliseconds_until(deadline));
      if (rc == 0) return kHeadTimeout;
      if (rc < 0 || fill() <= 0) return kNoRequest;
    }
  }

  std::string_view head() const { return std::string_view(buffer_).substr(0, head_end_); }

  // Puts the head that the parser is to read in place of the one received.
  void replace_head(const std::string& parser_head) {
    buffer_.replace(0, head_end_, parser_head);
    head_end_ = parser_head.size();
    head_size_ = head_end_;
    delivered_ = 0;
  }

  // True when the parser read the head and `body_length` bytes after it.
  bool read_whole_request(uint64_t body_length) const {
    return delivered_ >= head_size_ && delivered_ - head_size_ >= body_length;
  }

  void send_refusal(int status) {
    std::string text = text_of(status);
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) +
                           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                           std::to_string(text.size()) +
                           "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" +
                           text;
    write(response.data(), response.size());
  }

  bool is_readable() const override {
    return pos_ < buffer_.size() || wait_for(sock_, POLLIN, read_ms_) > 0;
  }

  bool is_writable() const override { return wait_for(sock_, POLLOUT, write_ms_) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ >= buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
      head_end_ = 0;
      if (!is_readable() || fill() <= 0) return -1;
    }
    size_t n = std::min(size, buffer_.size() - pos_);
    memcpy(ptr, buffer_.data() + pos_, n);
    pos_ += n;
    delivered_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      if (!is_writable()) return sent > 0 ? static_cast<ssize_t>(sent) : -1;
      ssize_t n = send(sock_, ptr + sent, size - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return sent > 0 ? static_cast<ssize_t>(sent) : -1;
      }
      sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(sent);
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
  // Appends what the socket has to the buffer: the byte count, 0 at the end
  // of the stream, -1 on error.
  ssize_t fill() {
    char chunk[16 * 1024];
    ssize_t n;
    do {
      n = recv(sock_, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) buffer_.append(chunk, static_cast<size_t>(n));
    return n;
  }

  int sock_;
  int wake_fd_;
  int read_ms_, write_ms_;
  std::string buffer_;
  size_t pos_ = 0;
  size_t head_end_ = 0;   // end of the head in the buffer, after read_head
  size_t head_size_ = 0;  // size of the head the parser reads
  uint64_t delivered_ = 0;  // bytes handed to the parser since the head was put in place
};

}  // namespace

LoopbackServer::LoopbackServer() {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  new_task_queue = [] { return new ConnectionThreads; };
  set_keep_alive_max_count(1000);
  set_keep_alive_timeout(kIdleSeconds);
}

LoopbackServer::~LoopbackServer() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void LoopbackServer::widen_backlog() {
  socket_t sock = svr_sock_;
  if (sock != INVALID_SOCKET) ::listen(sock, kBacklog);
}

void LoopbackServer::wake_connections() {
  if (wake_fd_ < 0) return;
  uint64_t one = 1;
  ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
  (void)ignored;
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
  int yes = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  FramedStream stream(sock, wake_fd_, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
                      write_timeout_usec_);
  bool ok = true;
  for (size_t left = keep_alive_max_count_; left > 0; --left) {
    if (svr_sock_ == INVALID_SOCKET) break;
    FramedStream::HeadResult got = stream.read_head(static_cast<int>(keep_alive_timeout_sec_ * 1000));
    if (got == FramedStream::kNoRequest) break;
    if (got != FramedStream::kHeadRead) {
      stream.send_refusal(got == FramedStream::kHeadTimeout  ? 408
                          : got == FramedStream::kLineTooLong ? 414
                                                               : 431);
      break;
    }
    RequestHead head = frame_head(stream.head());
    if (head.refusal != 0) {
      stream.send_refusal(head.refusal);
      break;
    }
    stream.replace_head(head.parser_head);
    bool connection_closed = false;
    ok = process_request(stream, left == 1 || svr_sock_ == INVALID_SOCKET, connection_closed,
                         [&head](httplib::Request& req) {
                           req.target = head.target;
                           req.ranges.clear();
                           if (head.has_range) req.headers.emplace("Range", head.range);
                         });
    if (!ok || connection_closed) break;
    // A body left unread would be taken for the next request.
    if (!stream.read_whole_request(head.body_length)) break;
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return ok;
}

}  // namespace gallery::host
