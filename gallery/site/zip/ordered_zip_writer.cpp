#include "site/zip/ordered_zip_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/usable_cores.h"

namespace gallery {
namespace {

// A file up to this size is deflated ahead into memory; a larger one is
// streamed by the writer.
constexpr uint64_t kInMemoryEntryLimit = 32ull << 20;
// Files deflated ahead but not yet written hold at most this much memory
// (the writer's next entry is always let through).
constexpr uint64_t kAheadBudget = 128ull << 20;

uint64_t file_size_or_zero(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

class OrderedDeflate {
 public:
  explicit OrderedDeflate(const std::vector<ZipJob>& jobs) : jobs_(jobs), slots_(jobs.size()) {
    for (size_t i = 0; i < jobs.size(); ++i) {
      const uint64_t size = file_size_or_zero(jobs[i].source.path);
      slots_[i].reserved = size > kInMemoryEntryLimit ? 0 : size;
    }
  }

  // Claims the next job within the budget, deflates it, and again, until
  // every job is claimed or the build stops.
  void deflate_ahead() {
    for (;;) {
      size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_ >= jobs_.size() || may_claim(); });
        if (stop_ || next_ >= jobs_.size()) return;
        index = next_++;
        ahead_bytes_ += slots_[index].reserved;
      }
      DeflatedEntry entry;
      const ZipJob& job = jobs_[index];
      const int code = job.entry_name.empty()
                           ? kZipRefusedName
                           : zip_deflate_source(job.source, kInMemoryEntryLimit, &stop_, &entry);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[index].code = code;
        slots_[index].entry = std::move(entry);
        slots_[index].done = true;
      }
      changed_.notify_all();
    }
  }

  // Waits for job `index` and writes it. The code of the job.
  int write_next(zipFile archive, size_t index) {
    DeflatedEntry entry;
    int code = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return slots_[index].done; });
      code = slots_[index].code;
      entry = std::move(slots_[index].entry);
    }
    const ZipJob& job = jobs_[index];
    if (code == ZIP_OK) {
      code = zip_add_deflated(archive, entry, job.entry_name);
    } else if (code == kZipSourceTooLarge) {
      code = zip_add_source(archive, job.source, job.entry_name);
    }
    entry = DeflatedEntry();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ahead_bytes_ -= slots_[index].reserved;
      written_ = index + 1;
    }
    changed_.notify_all();
    return code;
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }

 private:
  struct Slot {
    bool done = false;
    int code = 0;
    uint64_t reserved = 0;  // bytes counted against the budget while ahead
    DeflatedEntry entry;
  };

  bool may_claim() const {
    return next_ == written_ || ahead_bytes_ + slots_[next_].reserved <= kAheadBudget;
  }

  const std::vector<ZipJob>& jobs_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;     // first job not claimed
  size_t written_ = 0;  // jobs written by the writer
  uint64_t ahead_bytes_ = 0;
  std::atomic<bool> stop_{false};
};

}  // namespace

bool write_zip_entries(zipFile archive, const std::vector<ZipJob>& jobs, int threads,
                       std::atomic<int32_t>* step, const std::atomic<int32_t>* cancel,
                       std::vector<int>* results) {
  results->assign(jobs.size(), kZipNotReached);
  if (jobs.empty()) return false;
  if (threads <= 0) threads = platform::usable_cores();
  const size_t wanted = std::min(static_cast<size_t>(threads), jobs.size());

  OrderedDeflate deflate(jobs);
  std::vector<std::thread> workers;
  for (size_t i = 0; i < wanted; ++i) {
    try {
      workers.emplace_back([&deflate] { deflate.deflate_ahead(); });
    } catch (const std::system_error&) {
      break;  // fewer threads than asked; the writer deflates when none starts
    }
  }
  bool cancelled = false;
  for (size_t i = 0; i < jobs.size(); ++i) {
    ++*step;
    if (workers.empty()) {
      const ZipJob& job = jobs[i];
      (*results)[i] = job.entry_name.empty() ? kZipRefusedName
                                             : zip_add_source(archive, job.source, job.entry_name);
    } else {
      (*results)[i] = deflate.write_next(archive, i);
    }
    if (cancel->load() != 0) {
      cancelled = true;
      break;
    }
  }
  deflate.stop();
  for (std::thread& worker : workers) worker.join();
  return cancelled;
}

}  // namespace gallery
