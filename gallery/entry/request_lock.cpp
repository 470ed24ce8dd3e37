/*
 * Builds the one recursive mutex on first use and shares it.
 */
#include "entry/request_lock.h"

namespace gallery {

std::recursive_mutex& request_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace gallery
