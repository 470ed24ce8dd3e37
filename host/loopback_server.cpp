#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>

#include "base/string_util.h"
#include "platform/ascii_text.h"
#include "request_target.h"

namespace gallery::host {
namespace {

constexpr int kBacklog = 4096;
// Response bytes gathered before they are sent: a head and a small body go
// out in one write.
constexpr size_t kWriteBuffer = 16 * 1024;
// File parts up to this size are copied into the response rather than sent
// by the kernel from the file: one write for head and body is cheaper.
constexpr size_t kCopiedFilePart = 64 * 1024;

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Polls `sock` for `events`: 1 when ready, 0 on timeout, -1 on error.
int wait_for(int sock, short events, int timeout_ms) {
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

// What the framing found in one request head.
struct RequestHead {
  int refusal = 0;  // an HTTP status to answer at once, 0 to go on
  bool has_range = false;
  std::string range;  // the held-back Range value
  uint64_t body_length = 0;
  FramedRequest request;                // views into the head
  std::vector<std::string_view> lines;  // each header's line as it came, as in `request`
};

// "multipart/form-data; boundary="a b"" becomes "multipart/form-data;
// boundary=a b": cpp-httplib takes the boundary as written after "=".
std::string unquoted_multipart_type(std::string_view value) {
  std::string_view type = platform::trim_spaces_and_tabs(value.substr(0, value.find(';')));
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

// True when every CR and LF of `head` stands in a CR LF pair: the parser
// also ends a line at a lone LF, so such a line would hide a header from
// the framing's checks.
bool lines_end_in_crlf(std::string_view head) {
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) return false;
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) return false;
  }
  return true;
}

// The methods whose request the parser reads a body for; without a length
// it would read until the client closes.
bool method_has_body(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" ||
         method == "PRI";
}

// Parses the head text (request line to the blank line, inclusive).
RequestHead frame_head(std::string_view head) {
  RequestHead out;
  if (!lines_end_in_crlf(head)) {
    out.refusal = 400;
    return out;
  }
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
  out.request.method = line.substr(0, first);
  out.request.target = line.substr(first + 1, second - first - 1);
  out.request.version = line.substr(second + 1);
  out.request.headers.reserve(16);
  out.lines.reserve(16);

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
    std::string_view value = colon == std::string_view::npos
                                 ? ""
                                 : platform::trim_spaces_and_tabs(header.substr(colon + 1));
    out.request.headers.emplace_back(name, value);
    out.lines.push_back(header);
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
  }
  if (!have_length && method_has_body(line.substr(0, first))) {
    out.refusal = 411;
    return out;
  }
  return out;
}

// The head as cpp-httplib gets it, for a request that goes to its parser:
// only the quick road's requests are not parsed again.
std::string parser_head_of(const RequestHead& head) {
  const FramedRequest& request = head.request;
  std::string out = std::string(request.method) + " " + parser_target(request.target) + " " +
                    std::string(request.version) + "\r\n";
  for (size_t i = 0; i < request.headers.size(); ++i) {
    const auto& [name, value] = request.headers[i];
    if (equal_ignoring_case(name, "Range")) continue;
    if (equal_ignoring_case(name, "Content-Type")) {
      out += parser_header(std::string(name) + ": " + unquoted_multipart_type(value)) + "\r\n";
      continue;
    }
    out += parser_header(head.lines[i]) + "\r\n";
  }
  out += "\r\n";
  return out;
}

void append_number(std::string& text, uint64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  text.append(digits, end);
}

// Queues `length` bytes of `fd` from `offset`: small parts copied, so that
// they leave with the head in one write, larger ones sent by the kernel.
bool queue_file_part(OutgoingBytes& out, int fd, uint64_t offset, uint64_t length) {
  if (length > kCopiedFilePart) return out.append_file(fd, offset, length);
  char part[kCopiedFilePart];
  size_t got = 0;
  while (got < length) {
    ssize_t n =
        pread(fd, part + got, static_cast<size_t>(length) - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the file shrank or failed
    got += static_cast<size_t>(n);
  }
  out.append(part, got);
  return true;
}

// A socket stream over a connection whose buffer begins with a request head
// (see the header). The socket is non-blocking: reads wait with poll, within
// the server's read timeout; writes never wait: what the socket does not take
// at once stays in the connection's outgoing queue, sent by the connection
// loop as the reader takes it.
class FramedStream final : public httplib::Stream {
 public:
  FramedStream(ClientConnection& connection, int read_ms)
      : sock_(connection.fd),
        buffer_(std::move(connection.received)),
        out_(connection.outgoing),
        read_ms_(read_ms) {}

  // Drops what the last request consumed; true when what is left begins
  // with a complete head.
  bool next_head() {
    buffer_.erase(0, pos_);
    pos_ = 0;
    size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos || head_state(buffer_) != HeadState::kComplete) return false;
    head_end_ = end + 4;
    return true;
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

  // What has arrived beyond the requests served.
  std::string take_rest() {
    buffer_.erase(0, pos_);
    pos_ = 0;
    return std::move(buffer_);
  }

  void send_refusal(int status) {
    std::string response = refusal_response(status);
    write(response.data(), response.size());
    flush();
  }

  // Sends what the socket takes now of what write() gathered. False once the
  // client has failed.
  bool flush() {
    if (!failed_ && out_.send_some(sock_) == SendState::kFailed) failed_ = true;
    return !failed_;
  }

  // True when part of the responses waits for the reader.
  bool blocked() const { return !out_.empty(); }

  // Queues `length` bytes of `fd` from `offset` after what was written; the
  // next `length` bytes given to write() are then taken as sent.
  bool send_file(int fd, uint64_t offset, uint64_t length) {
    if (failed_ || !queue_file_part(out_, fd, offset, length)) return false;
    already_sent_ += length;
    return true;
  }

  // Drops the head just read: a quick road answered it.
  void skip_head() { pos_ = head_end_; }

  // Queues a body of `length` bytes that `make` produces as it is sent.
  void send_made(uint64_t length, MakePiece make) {
    out_.append_made(length, std::move(make));
    already_sent_ += length;
  }

  bool is_readable() const override {
    return pos_ < buffer_.size() || wait_for(sock_, POLLIN, read_ms_) > 0;
  }

  bool is_writable() const override { return !failed_; }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ >= buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
      head_end_ = 0;
      if (fill() <= 0) return -1;
    }
    size_t n = std::min(size, buffer_.size() - pos_);
    memcpy(ptr, buffer_.data() + pos_, n);
    pos_ += n;
    delivered_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    if (already_sent_ > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(size, already_sent_));
      already_sent_ -= n;
      return static_cast<ssize_t>(n);
    }
    out_.append(ptr, size);
    if (out_.only_plain() && out_.plain_bytes_at_end() >= kWriteBuffer && !flush()) return -1;
    return static_cast<ssize_t>(size);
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
  // Appends what the socket has to the buffer, waiting up to the read
  // timeout: the byte count, 0 at the end of the stream, -1 on error or timeout.
  ssize_t fill() {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(read_ms_);
    char chunk[16 * 1024];
    while (true) {
      ssize_t n = recv(sock_, chunk, sizeof chunk, 0);
      if (n > 0) {
        buffer_.append(chunk, static_cast<size_t>(n));
        return n;
      }
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (wait_for(sock_, POLLIN, milliseconds_until(deadline)) <= 0) return -1;
    }
  }

  int sock_;
  std::string buffer_;
  OutgoingBytes& out_;  // written and not yet sent
  int read_ms_;
  size_t pos_ = 0;
  size_t head_end_ = 0;        // end of the head in the buffer, after next_head
  size_t head_size_ = 0;       // size of the head the parser reads
  uint64_t delivered_ = 0;     // bytes handed to the parser since the head was put in place
  uint64_t already_sent_ = 0;  // body bytes queued by send_file or send_made
  bool failed_ = false;
};

// The stream of the response this thread is writing, for send_file_body,
// and its connection.
thread_local FramedStream* current_stream = nullptr;
thread_local ClientConnection* current_connection = nullptr;

}  // namespace

// cpp-httplib hands each accepted socket to a task queue; this one gives it
// to the connection loop at once, on the accepting thread.
class LoopbackServer::LoopQueue final : public httplib::TaskQueue {
 public:
  explicit LoopQueue(ConnectionLoop* loop) : loop_(loop) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { loop_->stop(); }

 private:
  ConnectionLoop* loop_;
};

LoopbackServer::LoopbackServer(size_t workers)
    : loop_(workers, [this](ClientConnection& connection) { return serve(connection); }) {
  new_task_queue = [this] {
    loop_.start();
    return new LoopQueue(&loop_);
  };
  set_keep_alive_max_count(1000);
  set_keep_alive_timeout(kIdleSeconds);
}

LoopbackServer::~LoopbackServer() { loop_.stop(); }

void LoopbackServer::widen_backlog() {
  socket_t sock = svr_sock_;
  if (sock != INVALID_SOCKET) ::listen(sock, kBacklog);
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
  loop_.add(sock);
  return true;
}

bool LoopbackServer::serve(ClientConnection& connection) {
  FramedStream stream(connection,
                      static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000));
  struct Current {
    Current(FramedStream* stream, ClientConnection* connection) {
      current_stream = stream;
      current_connection = connection;
    }
    ~Current() {
      current_stream = nullptr;
      current_connection = nullptr;
    }
  } current(&stream, &connection);
  while (stream.next_head()) {
    RequestHead head = frame_head(stream.head());
    if (head.refusal != 0) {
      stream.send_refusal(head.refusal);
      return false;
    }
    if (head.body_length == 0 && answer_quickly(head.request, connection)) {
      ++connection.served;
      stream.skip_head();
      if (!stream.flush() || connection.close_after_sending) return false;
      if (stream.blocked()) break;
      continue;
    }
    // The views into the head end with it: the exact target is kept apart.
    const std::string target(head.request.target);
    stream.replace_head(parser_head_of(head));
    ++connection.served;
    bool last = connection.served >= keep_alive_max_count_ || svr_sock_ == INVALID_SOCKET;
    bool connection_closed = false;
    bool ok = process_request(stream, last, connection_closed, [&](httplib::Request& req) {
      req.target = target;
      req.ranges.clear();
      if (head.has_range) req.headers.emplace("Range", head.range);
    });
    if (!stream.flush() || !ok || connection_closed || last) return false;
    // A body left unread would be taken for the next request.
    if (!stream.read_whole_request(head.body_length)) return false;
    // The next request waits until the reader has taken this response.
    if (stream.blocked()) break;
  }
  connection.received = stream.take_rest();
  return true;
}

bool LoopbackServer::answer_quickly(const FramedRequest& request, ClientConnection& connection) {
  // Only a plain request on a connection that stays open.
  if (!quick_road_ || request.version != "HTTP/1.1" || request.count("Expect") > 0 ||
      request.count("Transfer-Encoding") > 0 || connection.served + 1 >= keep_alive_max_count_ ||
      svr_sock_ == INVALID_SOCKET)
    return false;
  if (request.count("Connection") > 0 &&
      !equal_ignoring_case(request.value("Connection"), "keep-alive"))
    return false;
  QuickAnswer answer = quick_road_(request);
  if (answer.status == 0) return false;
  connection.vouched = true;  // only a request with the session is answered here
  std::string head;
  head.reserve(answer.headers.size() + default_lines_.size() + 128);
  head += answer.status == 200 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 304 Not Modified\r\n";
  head += answer.headers;
  head += default_lines_;
  if (answer.status == 200) {
    head += "Content-Length: ";
    append_number(head, answer.length);
    head += "\r\n";
  }
  head += "Keep-Alive: timeout=";
  append_number(head, static_cast<uint64_t>(keep_alive_timeout_sec_));
  head += ", max=";
  append_number(head, static_cast<uint64_t>(keep_alive_max_count_));
  head += "\r\n\r\n";
  connection.outgoing.append(head.data(), head.size());
  // Kept bytes join the head, so that both leave in one write.
  if (answer.body) connection.outgoing.append(answer.body->data(), answer.body->size());
  if (answer.file >= 0) {
    // The head promises the body: a file that fails now ends the connection.
    if (!queue_file_part(connection.outgoing, answer.file, 0, answer.length))
      connection.close_after_sending = true;
    ::close(answer.file);
  }
  return true;
}

void LoopbackServer::set_default_headers(httplib::Headers headers) {
  default_lines_.clear();
  for (const auto& [name, value] : headers) default_lines_ += name + ": " + value + "\r\n";
  httplib::Server::set_default_headers(std::move(headers));
}

size_t FramedRequest::count(std::string_view name) const {
  size_t n = 0;
  for (const auto& header : headers)
    if (equal_ignoring_case(header.first, name)) ++n;
  return n;
}

std::string_view FramedRequest::value(std::string_view name) const {
  for (const auto& header : headers)
    if (equal_ignoring_case(header.first, name)) return header.second;
  return {};
}

void vouch_for_connection() {
  if (current_connection) current_connection->vouched = true;
}

void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(limit.rlim_max, 65536);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The sink counts what the body holds; bytes queued by the stream itself
// are given to it as placeholders and not sent again.
bool count_queued(httplib::DataSink& sink, uint64_t length) {
  static const char kUnused[64 * 1024] = {};
  while (length > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(length, sizeof kUnused));
    if (!sink.write(kUnused, n)) return false;
    length -= n;
  }
  return true;
}

bool send_file_body(httplib::DataSink& sink, int fd, uint64_t offset, uint64_t length) {
  if (current_stream)
    return current_stream->send_file(fd, offset, length) && count_queued(sink, length);
  char buffer[64 * 1024];
  while (length > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(length, sizeof buffer));
    ssize_t n = pread(fd, buffer, want, static_cast<off_t>(offset));
    if (n <= 0) return false;
    if (!sink.write(buffer, static_cast<size_t>(n))) return false;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

bool send_made_body(httplib::DataSink& sink, uint64_t length, MakePiece make) {
  if (current_stream) {
    current_stream->send_made(length, std::move(make));
    return count_queued(sink, length);
  }
  std::string piece;
  for (uint64_t at = 0; at < length;) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(length - at, kMadePieceBytes));
    piece.clear();
    if (!make(at, want, &piece) || piece.size() != want || !sink.write(piece.data(), want))
      return false;
    at += want;
  }
  return true;
}

}  // namespace gallery::host
