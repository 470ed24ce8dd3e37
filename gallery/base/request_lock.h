// The one process-wide request mutex: each export holds it for the whole
// request, so no two requests interleave on the shared state, the database
// handle or a write batch. Recursive, because a handler may re-enter the
// entry points (a gallery switch from inside a request). Long work that
// touches no shared state (a media worker's job) lets go of it for its
// length with a RequestMutexRelease, so that no page waits on it.
#pragma once

#include <mutex>

namespace gallery {

// A recursive mutex that knows how deep the calling thread holds it.
class RequestMutex {
 public:
  void lock();
  void unlock();
  bool try_lock();
  // How many times the calling thread holds it (0: not at all).
  int held_depth() const;

 private:
  std::recursive_mutex mutex_;
};

RequestMutex& request_mutex();

// Lets go of the request mutex, however deep the calling thread holds it,
// for the life of this object, and takes it again as deep at its end; does
// nothing on a thread that does not hold it. Other requests run meanwhile:
// whatever the thread read under the mutex may have changed, so the caller
// checks again what it relies on. The thread must hold no other lock that
// a request could wait for.
class RequestMutexRelease {
 public:
  RequestMutexRelease();
  ~RequestMutexRelease();
  RequestMutexRelease(const RequestMutexRelease&) = delete;
  RequestMutexRelease& operator=(const RequestMutexRelease&) = delete;

  // True when the mutex was held, so let go of.
  bool released() const { return depth_ > 0; }

 private:
  int depth_ = 0;
};

}  // namespace gallery
