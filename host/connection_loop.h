// The host's connections between requests. Every connection that is idle or
// still sending a request head waits in one epoll set, within the head's size
// and time limits; a fixed number of workers wait on that set, and the one
// woken by a connection reads what came and, once the head is complete,
// serves the request itself, then puts the connection back. So a silent,
// idle or trickling connection costs a socket and a few bytes of memory,
// never a worker, and a request passes between no threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gallery::host {

// Limits of the request framing.
inline constexpr size_t kMaxRequestLine = 8192;       // as sent, method and version included
inline constexpr size_t kMaxRequestHead = 64 * 1024;  // request line and headers
inline constexpr int kHeadDeadlineSeconds = 10;       // from the first byte of a request
inline constexpr int kIdleSeconds = 5;                // before a request, between requests
// Requests served at the same time; the library serialises its own, so these
// are for the host's files and for requests waiting on the library.
inline constexpr size_t kRequestWorkers = 32;

// A client connection as it passes between the loop and a worker.
struct ClientConnection {
  int fd = -1;
  std::string received;  // bytes read and not yet served (the next request's beginning)
  size_t served = 0;     // requests served on it so far
};

// How far `received` holds a request head.
enum class HeadState {
  kIncomplete,   // no blank line yet, within the limits
  kComplete,     // a head ending in a blank line
  kLineTooLong,  // the request line is over kMaxRequestLine (414)
  kTooLarge,     // the head is over kMaxRequestHead (431)
};
// `searched`, when given, is how much of `received` earlier calls searched;
// it is updated so that a head arriving in pieces is searched once.
HeadState head_state(std::string_view received, size_t* searched = nullptr);

// The whole response by which the host refuses a request it will not parse
// (400, 408, 411, 414, 431); the connection closes after it.
std::string refusal_response(int status);

// Closes a client connection (both directions first, so that the peer sees
// the end at once).
void close_client(int fd);

class ConnectionLoop {
 public:
  // Serves the request whose complete head begins `connection.received` (and
  // any that follow it complete in the buffer). True when the connection stays
  // open for a further request, with what has arrived of it left in
  // `received`; false to close it.
  using Serve = std::function<bool(ClientConnection& connection)>;

  ConnectionLoop(size_t workers, Serve serve);
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Starts the workers and the deadline keeper. False when it cannot.
  bool start();
  // Takes over a connected socket (closed at once when the loop is not running).
  void add(int fd);
  // Closes every connection waiting for a request, lets the workers finish the
  // requests they serve, and waits for them.
  void stop();

 private:
  struct Entry;
  using Clock = std::chrono::steady_clock;

  void run_worker();
  void run_deadlines();
  void take_turn(uint64_t id);
  bool watch(std::unique_ptr<Entry> entry);
  bool watch_until(std::unique_ptr<Entry> entry);

  const size_t worker_count_;
  Serve serve_;
  int epoll_fd_ = -1;
  int stop_fd_ = -1;  // an eventfd, readable once stopping: wakes every worker
  std::vector<std::thread> threads_;
  std::atomic<size_t> waiting_workers_{0};  // in epoll_wait, free for the next request

  // The connections waiting in the epoll set, by id (ids are never reused,
  // so an event of a connection closed meanwhile finds nothing), and their
  // deadlines. A connection being read or served is in neither.
  std::mutex mutex_;
  std::condition_variable deadline_moved_;
  struct Watched;
  std::unique_ptr<Watched> watched_;
  uint64_t next_id_ = 1;
  bool running_ = false;
};

}  // namespace gallery::host
