/*
 * Keeps one process-wide flag that failed removals and direct notes set and later code reads.
 */
#include "platform/left_for_sweep.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace gallery::platform {
namespace {

std::atomic<bool> left{false};

}  // namespace

void note_files_left_for_sweep() { left.store(true, std::memory_order_relaxed); }

bool files_left_for_sweep() { return left.load(std::memory_order_relaxed); }

int remove_or_note(const char* path) {
  if (unlink(path) == 0) return 0;
  const int error = errno;
  // A missing name leaves the flag alone, yet the caller still gets ENOENT back.
  if (error != ENOENT) note_files_left_for_sweep();
  return error;
}

void forget_files_left_for_sweep_for_tests() { left.store(false, std::memory_order_relaxed); }

}  // namespace gallery::platform
