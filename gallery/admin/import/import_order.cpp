/*
 * Makes concurrent uploads of one run add their rows in sequence. An ImportTurn reads run and
 * place from the query, waits on the shared ImportOrder before the row is added, and reports its
 * end afterwards, at the latest in its destructor. Each run keeps the first place not yet ended,
 * and every end that moves it wakes the waiters to check again.
 */
#include "admin/import/import_order.h"

#include <chrono>

#include "base/decimal.h"
#include "base/request_lock.h"
#include "base/string_util.h"

namespace gallery {
namespace {

// Runs remembered at once; the least recently used is forgotten first.
constexpr size_t kRemembered = 16;

}  // namespace

// Call with mutex_ held. A run that was forgotten starts again at place 0, and the returned
// reference lasts only until the run is erased.
ImportOrder::Batch& ImportOrder::batch_locked(const std::string& name) {
  auto found = batches_.find(name);
  if (found == batches_.end()) {
    if (batches_.size() >= kRemembered) {
      auto oldest = batches_.begin();
      for (auto it = batches_.begin(); it != batches_.end(); ++it) {
        if (it->second.used < oldest->second.used) oldest = it;
      }
      batches_.erase(oldest);
    }
    found = batches_.emplace(name, Batch()).first;
  }
  found->second.used = ++clock_;
  return found->second;
}

void ImportOrder::wait_turn(const std::string& batch, int64_t seq) {
  // Declared before `hold`, so it is destroyed after it: mutex_ is already free when the request
  // mutex is taken back.
  RequestMutexRelease released;
  std::unique_lock<std::mutex> hold(mutex_);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(wait_ms_ > 0 ? wait_ms_ : kTurnWaitMs);
  ++waiting_;
  // The run is looked up anew on each check, since it may have been erased during the wait; the
  // lookup also marks it as recently used. At the deadline the wait simply returns, and the upload
  // goes on out of turn.
  changed_.wait_until(hold, deadline, [&] { return batch_locked(batch).next >= seq; });
  --waiting_;
}

void ImportOrder::end(const std::string& batch, int64_t seq) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    Batch& run = batch_locked(batch);
    // This place was already passed, so a repeated end changes nothing.
    if (seq < run.next) return;
    run.ended.insert(seq);
    // Ends may come out of order: with next at 2 and 3 and 4 already ended, the end of 2 moves
    // next to 5.
    while (!run.ended.empty() && *run.ended.begin() == run.next) {
      run.ended.erase(run.ended.begin());
      ++run.next;
    }
  }
  changed_.notify_all();
}

int ImportOrder::waiting() {
  std::lock_guard<std::mutex> hold(mutex_);
  return waiting_;
}

void ImportOrder::set_turn_wait_for_tests(int milliseconds) {
  std::lock_guard<std::mutex> hold(mutex_);
  wait_ms_ = milliseconds;
}

ImportOrder& import_order() {
  static ImportOrder order;
  return order;
}

ImportTurn::ImportTurn(const std::string& query) {
  // Only the part before the file, which takes the rest of the query.
  const size_t file = query.find("file=");
  const std::string head = query.substr(0, file);
  std::string seq;
  int64_t place = -1;
  get_query_param("batch=", &batch_, head, 0);
  get_query_param("seq=", &seq, head, 0);
  if (batch_.empty() || !parse_whole_int64(seq, &place) || place < 0) {
    batch_.clear();
    return;
  }
  seq_ = place;
}

ImportTurn::~ImportTurn() { end(); }

void ImportTurn::end() {
  if (!batch_.empty()) import_order().end(batch_, seq_);
  // With the name cleared, the destructor's call and any later wait() do nothing.
  batch_.clear();
}

void ImportTurn::wait() {
  if (!batch_.empty()) import_order().wait_turn(batch_, seq_);
}

}  // namespace gallery
