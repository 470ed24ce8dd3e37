#include "connection_loop.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <unordered_map>
#include <utility>

namespace gallery::host {

struct ConnectionLoop::Entry {
  ClientConnection connection;
  Clock::time_point deadline;
  bool in_epoll = false;  // added to the epoll set once
  size_t searched = 0;    // of `received`, searched for the head's end
};

struct ConnectionLoop::Watched {
  std::unordered_map<Entry*, std::unique_ptr<Entry>> entries;
  std::set<std::pair<Clock::time_point, Entry*>> deadlines;
};

namespace {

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

void send_refusal(int fd, int status) {
  std::string response = refusal_response(status);
  // Best effort: the socket's buffer is empty, the answer short.
  ssize_t ignored = send(fd, response.data(), response.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
}

}  // namespace

HeadState head_state(std::string_view received, size_t* searched) {
  // The request line, with its CR LF, is checked as soon as it is too long.
  size_t line_end = received.find('\n');
  size_t line_seen = line_end == std::string_view::npos ? received.size() : line_end;
  if (line_seen > kMaxRequestLine + 1) return HeadState::kLineTooLong;
  size_t from = searched && *searched > 3 ? *searched - 3 : 0;
  size_t end = received.find("\r\n\r\n", from);
  if (searched) *searched = received.size();
  if (end != std::string_view::npos)
    return end + 4 > kMaxRequestHead ? HeadState::kTooLarge : HeadState::kComplete;
  if (received.size() > kMaxRequestHead) return HeadState::kTooLarge;
  return HeadState::kIncomplete;
}

std::string refusal_response(int status) {
  std::string text = text_of(status);
  return "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(text.size()) +
         "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + text;
}

void close_client(int fd) {
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

ConnectionLoop::ConnectionLoop(size_t workers, Serve serve)
    : worker_count_(workers == 0 ? 1 : workers),
      serve_(std::move(serve)),
      watched_(std::make_unique<Watched>()) {}

ConnectionLoop::~ConnectionLoop() {
  stop();
  if (epoll_fd_ >= 0) close(epoll_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool ConnectionLoop::start() {
  if (loop_thread_.joinable()) return false;
  if (epoll_fd_ < 0) epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (wake_fd_ < 0) wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_fd_ < 0 || wake_fd_ < 0) return false;
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.ptr = nullptr;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &wake) != 0 && errno != EEXIST) return false;
  {
    std::lock_guard<std::mutex> lock(inbox_mutex_);
    loop_running_ = true;
    loop_stopping_ = false;
  }
  {
    std::lock_guard<std::mutex> lock(jobs_mutex_);
    workers_stopping_ = false;
  }
  loop_thread_ = std::thread([this] { run_loop(); });
  for (size_t i = 0; i < worker_count_; ++i) workers_.emplace_back([this] { run_worker(); });
  return true;
}

void ConnectionLoop::add(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    close_client(fd);
    return;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);  // never inherited by a program the host starts
  int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  auto entry = std::make_unique<Entry>();
  entry->connection.fd = fd;
  hand_back(std::move(entry));
}

void ConnectionLoop::stop() {
  if (!loop_thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(inbox_mutex_);
    loop_stopping_ = true;
  }
  uint64_t one = 1;
  ssize_t ignored = write(wake_fd_, &one, sizeof one);
  (void)ignored;
  loop_thread_.join();
  {
    std::lock_guard<std::mutex> lock(jobs_mutex_);
    workers_stopping_ = true;
  }
  job_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void ConnectionLoop::hand_back(std::unique_ptr<Entry> entry) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(inbox_mutex_);
    if (loop_running_) {
      inbox_.push_back(std::move(entry));
      wake = !wake_pending_;
      wake_pending_ = true;
    }
  }
  if (entry) {
    close_client(entry->connection.fd);
    return;
  }
  if (wake) {
    uint64_t one = 1;
    ssize_t ignored = write(wake_fd_, &one, sizeof one);
    (void)ignored;
  }
}

void ConnectionLoop::run_loop() {
  constexpr int kEvents = 256;
  epoll_event events[kEvents];
  bool stopping = false;
  while (!stopping) {
    int timeout_ms = -1;
    if (!watched_->deadlines.empty()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(
          watched_->deadlines.begin()->first - Clock::now());
      timeout_ms = left.count() < 0 ? 0 : static_cast<int>(left.count());
    }
    int n = epoll_wait(epoll_fd_, events, kEvents, timeout_ms);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      auto* entry = static_cast<Entry*>(events[i].data.ptr);
      if (entry) {
        on_readable(entry);
        continue;
      }
      uint64_t count;
      ssize_t ignored = read(wake_fd_, &count, sizeof count);
      (void)ignored;
      {
        std::lock_guard<std::mutex> lock(inbox_mutex_);
        stopping = loop_stopping_;
      }
      if (!stopping) take_inbox();
    }
    if (!stopping) expire_deadlines();
  }
  // Stopping: nothing more comes in; whatever waits for a request is closed.
  std::vector<std::unique_ptr<Entry>> left;
  {
    std::lock_guard<std::mutex> lock(inbox_mutex_);
    loop_running_ = false;
    left.swap(inbox_);
  }
  for (auto& entry : left) close_client(entry->connection.fd);
  for (auto& [key, entry] : watched_->entries) close_client(entry->connection.fd);
  watched_->entries.clear();
  watched_->deadlines.clear();
}

void ConnectionLoop::take_inbox() {
  std::vector<std::unique_ptr<Entry>> arrived;
  {
    std::lock_guard<std::mutex> lock(inbox_mutex_);
    arrived.swap(inbox_);
    wake_pending_ = false;
  }
  for (auto& entry : arrived) watch(std::move(entry));
}

// Watches a new or newly served connection for its next request.
void ConnectionLoop::watch(std::unique_ptr<Entry> entry) {
  Entry* e = entry.get();
  e->searched = 0;
  switch (head_state(e->connection.received)) {
    case HeadState::kLineTooLong:
      send_refusal(e->connection.fd, 414);
      return close_client(e->connection.fd);
    case HeadState::kTooLarge:
      send_refusal(e->connection.fd, 431);
      return close_client(e->connection.fd);
    default:
      break;
  }
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.ptr = e;
  if (epoll_ctl(epoll_fd_, e->in_epoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, e->connection.fd, &ev) !=
      0) {
    close_client(e->connection.fd);
    return;
  }
  e->in_epoll = true;
  // A head begun (the rest of a pipelined batch) has its head deadline.
  int seconds = e->connection.received.empty() ? kIdleSeconds : kHeadDeadlineSeconds;
  e->deadline = Clock::now() + std::chrono::seconds(seconds);
  watched_->deadlines.emplace(e->deadline, e);
  watched_->entries.emplace(e, std::move(entry));
}

void ConnectionLoop::set_deadline(Entry* entry, Clock::time_point deadline) {
  watched_->deadlines.erase({entry->deadline, entry});
  entry->deadline = deadline;
  watched_->deadlines.emplace(deadline, entry);
}

std::unique_ptr<ConnectionLoop::Entry> ConnectionLoop::release(Entry* entry) {
  watched_->deadlines.erase({entry->deadline, entry});
  auto it = watched_->entries.find(entry);
  std::unique_ptr<Entry> owned = std::move(it->second);
  watched_->entries.erase(it);
  return owned;
}

void ConnectionLoop::drop(Entry* entry, int refusal) {
  std::unique_ptr<Entry> owned = release(entry);
  if (refusal != 0) send_refusal(owned->connection.fd, refusal);
  close_client(owned->connection.fd);
}

void ConnectionLoop::on_readable(Entry* entry) {
  std::string& received = entry->connection.received;
  bool began = !received.empty();
  char chunk[16 * 1024];
  while (true) {
    ssize_t n = recv(entry->connection.fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      received.append(chunk, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof chunk || received.size() > kMaxRequestHead) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return drop(entry, 0);  // closed by the client, or failed
  }
  switch (head_state(received, &entry->searched)) {
    case HeadState::kComplete: {
      std::unique_ptr<Entry> job = release(entry);
      {
        std::lock_guard<std::mutex> lock(jobs_mutex_);
        jobs_.push_back(std::move(job));
      }
      job_ready_.notify_one();
      return;
    }
    case HeadState::kLineTooLong:
      return drop(entry, 414);
    case HeadState::kTooLarge:
      return drop(entry, 431);
    case HeadState::kIncomplete:
      break;
  }
  if (!began && !received.empty())
    set_deadline(entry, Clock::now() + std::chrono::seconds(kHeadDeadlineSeconds));
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.ptr = entry;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, entry->connection.fd, &ev) != 0) drop(entry, 0);
}

void ConnectionLoop::expire_deadlines() {
  Clock::time_point now = Clock::now();
  while (!watched_->deadlines.empty() && watched_->deadlines.begin()->first <= now) {
    Entry* entry = watched_->deadlines.begin()->second;
    // A request begun and not finished is told why; an idle one just ends.
    drop(entry, entry->connection.received.empty() ? 0 : 408);
  }
}

void ConnectionLoop::run_worker() {
  while (true) {
    std::unique_ptr<Entry> entry;
    {
      std::unique_lock<std::mutex> lock(jobs_mutex_);
      job_ready_.wait(lock, [this] { return !jobs_.empty() || workers_stopping_; });
      if (jobs_.empty()) return;
      entry = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (serve_(entry->connection)) {
      hand_back(std::move(entry));
    } else {
      close_client(entry->connection.fd);
    }
  }
}

}  // namespace gallery::host
