// The host's connections between requests. One thread watches every
// connection that is idle or still sending a request head (epoll), within the
// head's size and time limits; a connection whose head is complete goes to
// one of a fixed number of workers, which serves it and hands it back. So a
// silent, idle or trickling connection costs a socket and a few bytes of
// memory, never a worker, and the user's requests find a worker free.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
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

  // Starts the loop thread and the workers. False when it cannot.
  bool start();
  // Takes over a connected socket (closed at once when the loop is not running).
  void add(int fd);
  // Closes every connection waiting for a request, lets the workers finish the
  // requests they hold and those whose heads are complete, and waits for them.
  void stop();

 private:
  struct Entry;
  using Clock = std::chrono::steady_clock;

  void run_loop();
  void run_worker();
  void take_inbox();
  void watch(std::unique_ptr<Entry> entry);
  void on_readable(Entry* entry);
  void expire_deadlines();
  void set_deadline(Entry* entry, Clock::time_point deadline);
  std::unique_ptr<Entry> release(Entry* entry);
  void drop(Entry* entry, int refusal);
  void hand_back(std::unique_ptr<Entry> entry);

  const size_t worker_count_;
  Serve serve_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::thread loop_thread_;
  std::vector<std::thread> workers_;

  // Handed to the loop: new connections and those a worker has served.
  std::mutex inbox_mutex_;
  std::vector<std::unique_ptr<Entry>> inbox_;
  bool wake_pending_ = false;
  bool loop_running_ = false;  // false before start() and once the loop has ended
  bool loop_stopping_ = false;

  // Complete heads waiting for a worker.
  std::mutex jobs_mutex_;
  std::condition_variable job_ready_;
  std::deque<std::unique_ptr<Entry>> jobs_;
  bool workers_stopping_ = false;

  // The loop thread's own: the connections it watches, by deadline.
  struct Watched;
  std::unique_ptr<Watched> watched_;
};

}  // namespace gallery::host
