#include "worker_turns.h"

#include <chrono>

namespace gallery::host {
namespace {

constexpr int64_t kOverdue = -1;
// Workers that listen at once.
constexpr size_t kListeners = 1;
// A request that runs longer gives its turn to a standing-by worker.
constexpr int64_t kOverdueNanoseconds = 1'000'000;
constexpr auto kTick = std::chrono::milliseconds(1);
// Ticks without a request served before the watcher sleeps until the next.
constexpr int kIdleTicks = 100;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

WorkerTurns::WorkerTurns(size_t workers)
    : count_(workers), since_(std::make_unique<std::atomic<int64_t>[]>(workers)) {
  for (size_t i = 0; i < count_; ++i) since_[i].store(0);
}

WorkerTurns::~WorkerTurns() { stop(); }

void WorkerTurns::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
  listening_ = 0;
  if (!watcher_.joinable()) watcher_ = std::thread([this] { watch(); });
}

void WorkerTurns::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  standby_.notify_all();
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

bool WorkerTurns::wait_for_turn(size_t) {
  std::unique_lock<std::mutex> lock(mutex_);
  standby_.wait(lock, [this] { return stopping_ || listening_ < kListeners; });
  if (stopping_) return false;
  ++listening_;
  return true;
}

void WorkerTurns::began(size_t worker) {
  since_[worker].store(now_ns());
  // Seen after the store above, or the watcher sees the store (it checks
  // again, under the lock, once it has said it sleeps).
  if (watcher_asleep_.load()) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_one();
  }
}

bool WorkerTurns::finished(size_t worker) { return since_[worker].exchange(0) != kOverdue; }

void WorkerTurns::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  int idle = 0;
  while (!stopping_) {
    wake_.wait_for(lock, kTick);
    bool serving = false;
    const int64_t now = now_ns();
    for (size_t i = 0; i < count_; ++i) {
      int64_t since = since_[i].load();
      if (since <= 0) continue;
      serving = true;
      if (now - since < kOverdueNanoseconds) continue;
      // Exactly one of this and finished() sees the request's start.
      if (!since_[i].compare_exchange_strong(since, kOverdue)) continue;
      --listening_;
      standby_.notify_one();
    }
    if (serving) {
      idle = 0;
      continue;
    }
    if (++idle < kIdleTicks) continue;
    watcher_asleep_.store(true);
    bool begun = false;
    for (size_t i = 0; i < count_ && !begun; ++i) begun = since_[i].load() > 0;
    if (!begun && !stopping_) wake_.wait(lock);
    watcher_asleep_.store(false);
    idle = 0;
  }
}

}  // namespace gallery::host
