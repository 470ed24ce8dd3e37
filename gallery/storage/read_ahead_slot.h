// One whole-gallery read done ahead of the page that needs it, on another
// thread: the reader notes when it begins and hands its result over when it
// ends; the page takes it, waiting while it is under way, instead of reading
// itself. A result serves only the content it was read from: it is given
// when the count of content writes the reader began at (content_changes.h)
// is the count now, once, and forgotten otherwise. Safe to call from any
// thread; the reader takes no other lock, so a page may wait holding its
// own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace gallery {

template <typename Result>
class ReadAheadSlot {
 public:
  // A read of `key` (what was read: a database and anything that shapes the
  // result) begins at the write count `generation`. False, changing
  // nothing, while another read is under way.
  bool begin(const std::string& key, uint64_t generation) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (busy_) return false;
    busy_ = true;
    ready_ = false;
    key_ = key;
    generation_ = generation;
    result_ = Result();
    return true;
  }

  // The read's end: `result` when `ok`. Wakes those who wait for it.
  void end(bool ok, Result result) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      busy_ = false;
      ready_ = ok;
      if (ok) result_ = std::move(result);
    }
    ended_.notify_all();
  }

  // When the read under way or done is of `key` and began at `generation`,
  // waits for its end and, if it succeeded and was not taken yet, moves its
  // result into *out: true. False at once for another key or count; a
  // result of `key` read before `generation` is stale and goes.
  bool take(const std::string& key, uint64_t generation, Result* out) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (key_ != key) return false;
    if (generation_ != generation) {
      if (!busy_) {
        ready_ = false;
        result_ = Result();
      }
      return false;
    }
    if (!busy_ && !ready_) return false;
    ended_.wait(guard, [this] { return !busy_; });
    // Checked again: a newer read may have begun and ended meanwhile.
    if (!ready_ || key_ != key || generation_ != generation) return false;
    ready_ = false;
    *out = std::move(result_);
    result_ = Result();
    return true;
  }

  // Forgets a result not taken (its memory goes).
  void clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    ready_ = false;
    result_ = Result();
  }

  bool busy() {
    std::lock_guard<std::mutex> guard(mutex_);
    return busy_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool busy_ = false;   // a read is under way
  bool ready_ = false;  // its result waits to be taken
  std::string key_;
  uint64_t generation_ = 0;
  Result result_;
};

}  // namespace gallery
