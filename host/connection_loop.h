// The host's connections between requests. Every connection that is idle,
// still sending a request head, or not yet reading the rest of its response
// waits in one epoll set, within the head's size and time limits; one of a
// fixed number of workers listens on that set at a time (see worker_turns.h),
// takes the connections one wait found ready, reads what came and, once the
// head is complete, serves the request itself, then puts the connection back.
// So a silent, idle, trickling or slowly reading connection costs a socket
// and some memory, never a worker, and a request passes between no threads.
//
// Descriptors are kept for the user's own requests: connections that have
// not shown the session (anyone on the machine can open them) are limited to
// a share of the descriptor limit, and beyond it the one that has waited
// longest is closed to make room for the new one.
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
#include <utility>
#include <vector>

#include "outgoing_bytes.h"

struct epoll_event;
#include "worker_turns.h"

namespace gallery::host {

// Limits of the request framing.
inline constexpr size_t kMaxRequestLine = 8192;       // as sent, method and version included
inline constexpr size_t kMaxRequestHead = 64 * 1024;  // request line and headers
inline constexpr int kHeadDeadlineSeconds = 10;       // from the first byte of a request
inline constexpr int kIdleSeconds = 5;                // before a request, between requests
// Requests served at the same time; the library serialises its own, so these
// are for the host's files and for requests waiting on the library.
inline constexpr size_t kRequestWorkers = 32;
// How long a response may wait for its reader to take any further byte.
inline constexpr int kWriteStallSeconds = 30;

// A client connection as it passes between the loop and a worker.
struct ClientConnection {
  int fd = -1;
  std::string received;    // bytes read and not yet served (the next request's beginning)
  size_t served = 0;       // requests served on it so far
  OutgoingBytes outgoing;  // the rest of the responses, sent as the reader takes them
  bool close_after_sending = false;
  bool vouched = false;  // a request on it carried the session: never closed to make room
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
  // any that follow it complete in the buffer), leaving in
  // `connection.outgoing` what the socket did not take at once. True when the
  // connection stays open for a further request, with what has arrived of it
  // left in `received`; false to close it (once `outgoing` is sent).
  using Serve = std::function<bool(ClientConnection& connection)>;

  // `unvouched_limit`: how many connections without the session may be open
  // at once; 0 sets it from the descriptor limit when the loop starts.
  ConnectionLoop(size_t workers, Serve serve, size_t unvouched_limit = 0);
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

  // Open connections that have not shown the session (for tests).
  size_t unvouched_count();

 private:
  struct Entry;
  using Clock = std::chrono::steady_clock;

  void run_worker(size_t worker);
  void run_deadlines();
  Entry* take_ready(const struct epoll_event* events, int count);
  void take_turn(Entry* entry);
  bool watch(Entry* entry);
  bool rest(Entry* entry);
  bool send_or_watch(Entry* entry);
  bool read_head(Entry* entry);
  void forget(Entry* entry);
  void make_room();

  const size_t worker_count_;
  Serve serve_;
  int epoll_fd_ = -1;
  int stop_fd_ = -1;  // an eventfd, readable once stopping: wakes every worker
  std::vector<std::thread> threads_;
  WorkerTurns turns_;  // which worker listens
  size_t unvouched_limit_;

  // The open connections, by id (ids are never reused, so an event of a
  // connection closed meanwhile finds nothing), and the deadlines of those
  // waiting in the epoll set.
  std::mutex mutex_;
  std::condition_variable deadline_moved_;
  struct Watched;
  std::unique_ptr<Watched> watched_;
  uint64_t next_id_ = 1;
  // Connections that one wait of the epoll set found ready and no worker has
  // taken yet, from `ready_at_` on: whichever worker listens takes them
  // before it waits again, so that none waits behind a long request.
  // Each with the events the wait reported.
  std::vector<std::pair<uint64_t, uint32_t>> ready_;
  size_t ready_at_ = 0;
  size_t unvouched_open_ = 0;  // open, whether waiting or being served
  bool running_ = false;
};

}  // namespace gallery::host
