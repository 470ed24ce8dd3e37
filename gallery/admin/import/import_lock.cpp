/*
 * Hands out one process-wide recursive mutex, created on first use.
 */
#include "admin/import/import_lock.h"

namespace gallery {

std::recursive_mutex& import_lock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace gallery
