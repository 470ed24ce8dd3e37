// Which of the connection loop's workers listen for the next request. One
// worker at a time waits on the epoll set and the others stand by, so that
// requests that arrive while it serves one wake no thread: it finds them
// ready when it comes back, as a single-threaded server would. When its
// request runs long (a library page, a wait for the library's lock), a
// watcher lets a standing-by worker listen in its place, so a long request
// holds back the others at most a millisecond or two.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace gallery::host {

class WorkerTurns {
 public:
  explicit WorkerTurns(size_t workers);
  ~WorkerTurns();
  WorkerTurns(const WorkerTurns&) = delete;
  WorkerTurns& operator=(const WorkerTurns&) = delete;

  // Starts the watcher; stop() ends it and every wait for a turn.
  void start();
  void stop();

  // Blocks until worker `worker` may listen. False once stopping.
  bool wait_for_turn(size_t worker);
  // The worker took a request, and is done with it: false when its request
  // ran so long that another worker listens in its place; it then waits
  // for a turn again.
  void began(size_t worker);
  bool finished(size_t worker);

 private:
  void watch();

  const size_t count_;
  // Per worker: 0 while listening or standing by, else the steady-clock
  // nanoseconds its request began, or kOverdue once another took its turn.
  std::unique_ptr<std::atomic<int64_t>[]> since_;
  std::mutex mutex_;
  std::condition_variable standby_;  // workers waiting for a turn
  std::condition_variable wake_;     // the watcher, asleep while nothing is served
  size_t listening_ = 0;             // workers with a turn (listening or serving in time)
  bool stopping_ = false;
  std::atomic<bool> watcher_asleep_{false};
  std::thread watcher_;
};

}  // namespace gallery::host
