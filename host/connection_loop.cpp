#include "connection_loop.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <unordered_map>
#include <utility>

namespace gallery::host {

struct ConnectionLoop::Entry {
  ClientConnection connection;
  uint64_t id = 0;  // its events' tag, for its whole life
  Clock::time_point deadline;
  Clock::time_point since;  // began waiting (accepted, or done with its last request)
  size_t searched = 0;      // of `received`, searched for the head's end
  bool serving = false;     // a worker has it (else it waits, with a deadline)
  bool woken = false;       // an event came while a worker had it
  bool writing = false;     // waits for its reader, with the stall deadline
};

struct ConnectionLoop::Watched {
  // Every open connection, waiting or served. The set is edge-triggered:
  // each arrival is one event, and one that comes while a worker has the
  // connection marks it woken, so that the worker reads again before it
  // puts the connection back.
  std::unordered_map<uint64_t, std::unique_ptr<Entry>> entries;
  // The waiting connections only.
  std::set<std::pair<Clock::time_point, uint64_t>> deadlines;
  // The waiting connections without the session, longest waiting first.
  std::set<std::pair<Clock::time_point, uint64_t>> unvouched;
};

namespace {

// Ready connections taken from the epoll set in one wait.
constexpr int kReadyBatch = 16;

// The share of the descriptor limit that connections without the session
// may hold: the rest stays for the user's connections and the library's files.
constexpr size_t kUnvouchedShare = 2;
constexpr size_t kLeastUnvouched = 16;

size_t unvouched_limit_from_descriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 32768;
  return std::max<size_t>(kLeastUnvouched, static_cast<size_t>(limit.rlim_cur) / kUnvouchedShare);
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

ConnectionLoop::ConnectionLoop(size_t workers, Serve serve, size_t unvouched_limit)
    : worker_count_(workers == 0 ? 1 : workers),
      serve_(std::move(serve)),
      turns_(worker_count_),
      unvouched_limit_(unvouched_limit),
      watched_(std::make_unique<Watched>()) {}

ConnectionLoop::~ConnectionLoop() {
  stop();
  if (epoll_fd_ >= 0) close(epoll_fd_);
  if (stop_fd_ >= 0) close(stop_fd_);
}

bool ConnectionLoop::start() {
  if (!threads_.empty()) return false;
  if (epoll_fd_ < 0) epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (stop_fd_ < 0) stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_fd_ < 0 || stop_fd_ < 0) return false;
  // Level-triggered: once written, it wakes every worker in turn.
  epoll_event stopping{};
  stopping.events = EPOLLIN;
  stopping.data.u64 = 0;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, stop_fd_, &stopping) != 0 && errno != EEXIST)
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
    if (unvouched_limit_ == 0) unvouched_limit_ = unvouched_limit_from_descriptors();
  }
  turns_.start();
  for (size_t i = 0; i < worker_count_; ++i) threads_.emplace_back([this, i] { run_worker(i); });
  threads_.emplace_back([this] { run_deadlines(); });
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
  entry->since = Clock::now();
  entry->deadline = entry->since + std::chrono::seconds(kIdleSeconds);
  std::unique_lock<std::mutex> lock(mutex_);
  make_room();
  if (!running_ || unvouched_open_ >= unvouched_limit_) {
    // Stopping, or every connection without the session is busy: the new
    // one waits its turn.
    lock.unlock();
    close_client(fd);
    return;
  }
  const uint64_t id = next_id_++;
  entry->id = id;
  // Both directions, once for the connection's life; an event it brings at
  // once waits for the lock, by which the connection is in place.
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  ev.data.u64 = id;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    lock.unlock();
    close_client(fd);
    return;
  }
  ++unvouched_open_;
  bool earliest =
      watched_->deadlines.empty() || entry->deadline < watched_->deadlines.begin()->first;
  watched_->deadlines.emplace(entry->deadline, id);
  watched_->unvouched.emplace(entry->since, id);
  watched_->entries.emplace(id, std::move(entry));
  lock.unlock();
  if (earliest) deadline_moved_.notify_one();
}

size_t ConnectionLoop::unvouched_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unvouched_open_;
}

namespace {

// True when the client has sent bytes that no worker has read yet: a
// request about to be served, the user's own as likely as not.
bool has_unread_bytes(int fd) {
  int unread = 0;
  return ioctl(fd, FIONREAD, &unread) == 0 && unread > 0;
}

}  // namespace

// Closes waiting connections without the session, those that have waited
// longest first, until a new one fits. One whose request has arrived but
// not been read yet is passed over while a silent one remains: under a
// flood of silent connections the user's new connection would otherwise
// be closed before a worker got to its request. Called with the mutex held.
void ConnectionLoop::make_room() {
  while (unvouched_open_ >= unvouched_limit_ && !watched_->unvouched.empty()) {
    auto oldest = watched_->unvouched.begin();
    for (auto it = oldest; it != watched_->unvouched.end(); ++it) {
      if (!has_unread_bytes(watched_->entries.at(it->second)->connection.fd)) {
        oldest = it;
        break;
      }
    }
    auto it = watched_->entries.find(oldest->second);
    watched_->unvouched.erase(oldest);
    std::unique_ptr<Entry> entry = std::move(it->second);
    watched_->entries.erase(it);
    watched_->deadlines.erase({entry->deadline, entry->id});
    --unvouched_open_;
    close_client(entry->connection.fd);
  }
}

// Closes a connection that a worker has, counts it gone and drops it.
void ConnectionLoop::forget(Entry* entry) {
  close_client(entry->connection.fd);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!entry->connection.vouched) --unvouched_open_;
  watched_->entries.erase(entry->id);
}

void ConnectionLoop::stop() {
  if (threads_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  deadline_moved_.notify_all();
  turns_.stop();
  uint64_t one = 1;
  ssize_t ignored = write(stop_fd_, &one, sizeof one);
  (void)ignored;
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  // Whatever still waits for a request is closed.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, entry] : watched_->entries) {
    close_client(entry->connection.fd);
    if (!entry->connection.vouched) --unvouched_open_;
  }
  watched_->entries.clear();
  watched_->deadlines.clear();
  watched_->unvouched.clear();
  ready_.clear();
  ready_at_ = 0;
  uint64_t count;
  ignored = read(stop_fd_, &count, sizeof count);
}

// Lets a connection (new, or done with a request) wait for its next bytes,
// with the deadline of what it waits for. True when an event came for it
// meanwhile: the worker goes on with it.
bool ConnectionLoop::watch(Entry* e) {
  e->searched = 0;
  switch (head_state(e->connection.received)) {
    case HeadState::kLineTooLong:
      send_refusal(e->connection.fd, 414);
      forget(e);
      return false;
    case HeadState::kTooLarge:
      send_refusal(e->connection.fd, 431);
      forget(e);
      return false;
    default: break;
  }
  // A head begun (the rest of a pipelined batch) has its head deadline.
  int seconds = e->connection.received.empty() ? kIdleSeconds : kHeadDeadlineSeconds;
  e->since = Clock::now();
  e->deadline = e->since + std::chrono::seconds(seconds);
  return rest(e);
}

// Lets a connection that a worker has wait in the set (where it is from
// its start) with the deadline it has, for its socket to be readable or,
// while a response is left to send, writable. True when an event came
// while the worker had it: the worker keeps it and tries again. False when
// it waits (or is closed: the loop is stopping); the worker must not touch
// it then.
bool ConnectionLoop::rest(Entry* e) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!running_) {
    lock.unlock();
    forget(e);
    return false;
  }
  if (e->woken) {
    e->woken = false;
    return true;
  }
  bool earliest = watched_->deadlines.empty() || e->deadline < watched_->deadlines.begin()->first;
  watched_->deadlines.emplace(e->deadline, e->id);
  if (!e->connection.vouched) watched_->unvouched.emplace(e->since, e->id);
  e->serving = false;
  lock.unlock();
  if (earliest) deadline_moved_.notify_one();
  return false;
}

// Sends what the socket takes of a connection's responses and lets it wait
// for the rest. True when all is sent and the worker goes on with it: a
// complete request head is already in, or bytes may have come.
bool ConnectionLoop::send_or_watch(Entry* e) {
  ClientConnection& c = e->connection;
  while (true) {
    const uint64_t before = c.outgoing.sent_bytes();
    switch (c.outgoing.send_some(c.fd)) {
      case SendState::kFailed: forget(e); return false;
      case SendState::kBlocked:
        // The stall runs from the reader's last take: an event that let
        // nothing more be sent (bytes that came, say) does not stretch it.
        if (!e->writing || c.outgoing.sent_bytes() != before) {
          e->since = Clock::now();
          e->deadline = e->since + std::chrono::seconds(kWriteStallSeconds);
        }
        e->writing = true;
        if (rest(e)) continue;
        return false;
      case SendState::kSent: break;
    }
    break;
  }
  e->writing = false;
  if (c.close_after_sending) {
    forget(e);
    return false;
  }
  if (head_state(c.received) == HeadState::kComplete) return true;
  return watch(e);
}

void ConnectionLoop::run_worker(size_t worker) {
  epoll_event events[kReadyBatch];
  while (turns_.wait_for_turn(worker)) {
    while (true) {
      // What an earlier wait found comes first; the wait itself only when
      // nothing is left of it. The batch is put where the next listener
      // takes it before the turn can pass to another worker (see began).
      Entry* entry = take_ready(nullptr, 0);
      if (!entry) {
        int n = epoll_wait(epoll_fd_, events, kReadyBatch, -1);
        if (n < 0 && errno != EINTR) return;
        if (n <= 0) continue;
        for (int i = 0; i < n; ++i)
          if (events[i].data.u64 == 0) return;  // stopping
        entry = take_ready(events, n);
        if (!entry) continue;  // closed by their deadlines meanwhile
      }
      turns_.began(worker);
      take_turn(entry);
      if (!turns_.finished(worker)) break;
    }
  }
}

// Queues the connections of `events`, then takes the first queued one that
// waits and has something to do; null when none does. One that a worker
// has is marked woken.
ConnectionLoop::Entry* ConnectionLoop::take_ready(const epoll_event* events, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < count; ++i) ready_.emplace_back(events[i].data.u64, events[i].events);
  while (ready_at_ < ready_.size()) {
    const auto [id, happened] = ready_[ready_at_++];
    auto it = watched_->entries.find(id);
    if (it == watched_->entries.end()) continue;  // closed meanwhile
    Entry* entry = it->second.get();
    if (entry->serving) {
      entry->woken = true;
      continue;
    }
    // Writable while nothing is left to send (as every connection is when
    // it joins the set) is nothing to do: the connection goes on waiting
    // where it is, longest waiting first among those that make room.
    if ((happened & ~static_cast<uint32_t>(EPOLLOUT)) == 0 && !entry->writing) continue;
    entry->serving = true;
    watched_->deadlines.erase({entry->deadline, id});
    watched_->unvouched.erase({entry->since, id});
    return entry;
  }
  ready_.clear();
  ready_at_ = 0;
  return nullptr;
}

// Sends more of a connection's responses, or reads what it sent and serves
// its request once the head is whole.
void ConnectionLoop::take_turn(Entry* entry) {
  // Writable again: the next request is read once this response is sent.
  if (!entry->connection.outgoing.empty() && !send_or_watch(entry)) return;
  while (true) {
    if (!read_head(entry)) return;
    const bool was_vouched = entry->connection.vouched;
    const bool keep = serve_(entry->connection);
    if (entry->connection.vouched && !was_vouched) {
      std::lock_guard<std::mutex> lock(mutex_);
      --unvouched_open_;
    }
    if (!keep) {
      if (entry->connection.outgoing.empty()) {
        forget(entry);
        return;
      }
      entry->connection.close_after_sending = true;
    }
    if (!send_or_watch(entry)) return;
  }
}

// Reads what a connection sent. True when a complete request head is in;
// else the connection waits for more (or was refused and closed), and the
// worker must not touch it.
bool ConnectionLoop::read_head(Entry* entry) {
  int fd = entry->connection.fd;
  std::string& received = entry->connection.received;
  char chunk[16 * 1024];
  while (true) {
    bool began = !received.empty();
    while (true) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        received.append(chunk, static_cast<size_t>(n));
        // A short read took all there was: what comes later is a new event.
        if (static_cast<size_t>(n) < sizeof chunk || received.size() > kMaxRequestHead) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      forget(entry);  // closed by the client, or failed
      return false;
    }
    switch (head_state(received, &entry->searched)) {
      case HeadState::kComplete: return true;
      case HeadState::kLineTooLong: send_refusal(fd, 414); break;
      case HeadState::kTooLarge: send_refusal(fd, 431); break;
      case HeadState::kIncomplete:
        // The head deadline runs from the request's first byte.
        if (!began && !received.empty())
          entry->deadline = Clock::now() + std::chrono::seconds(kHeadDeadlineSeconds);
        if (rest(entry)) continue;
        return false;
    }
    forget(entry);
    return false;
  }
}

// Closes the connections whose deadline has passed.
void ConnectionLoop::run_deadlines() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (running_) {
    if (watched_->deadlines.empty()) {
      deadline_moved_.wait(lock);
      continue;
    }
    Clock::time_point first = watched_->deadlines.begin()->first;
    Clock::time_point now = Clock::now();
    if (now < first) {
      deadline_moved_.wait_until(lock, first);
      continue;
    }
    std::vector<std::unique_ptr<Entry>> due;
    while (!watched_->deadlines.empty() && watched_->deadlines.begin()->first <= now) {
      uint64_t id = watched_->deadlines.begin()->second;
      watched_->deadlines.erase(watched_->deadlines.begin());
      auto it = watched_->entries.find(id);
      watched_->unvouched.erase({it->second->since, id});
      if (!it->second->connection.vouched) --unvouched_open_;
      due.push_back(std::move(it->second));
      watched_->entries.erase(it);
    }
    lock.unlock();
    for (auto& entry : due) {
      // A request begun and not finished is told why; an idle one or one
      // whose reader stalled just ends.
      const ClientConnection& c = entry->connection;
      if (!c.received.empty() && c.outgoing.empty()) send_refusal(c.fd, 408);
      close_client(c.fd);
    }
    lock.lock();
  }
}

}  // namespace gallery::host
