/*
 * Keeps a per-thread count beside the process-wide recursive mutex, so that a release object can
 * undo exactly as many locks as its thread holds and take them again later.
 */
#include "base/request_lock.h"

namespace gallery {
namespace {

// One mutex in the process, so one count per thread.
thread_local int t_depth = 0;

}  // namespace

void RequestMutex::lock() {
  mutex_.lock();
  ++t_depth;
}

void RequestMutex::unlock() {
  --t_depth;
  mutex_.unlock();
}

bool RequestMutex::try_lock() {
  if (!mutex_.try_lock()) return false;
  ++t_depth;
  return true;
}

int RequestMutex::held_depth() const { return t_depth; }

RequestMutex& request_mutex() {
  static RequestMutex mutex;
  return mutex;
}

RequestMutexRelease::RequestMutexRelease() {
  RequestMutex& mutex = request_mutex();
  depth_ = mutex.held_depth();
  // The bound is a saved copy because each unlock lowers held_depth().
  for (int i = 0; i < depth_; ++i) mutex.unlock();
}

RequestMutexRelease::~RequestMutexRelease() {
  RequestMutex& mutex = request_mutex();
  for (int i = 0; i < depth_; ++i) mutex.lock();
}

}  // namespace gallery
