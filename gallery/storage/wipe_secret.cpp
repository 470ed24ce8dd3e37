/*
 * Wipes the string while size() still covers its bytes, then clears it.
 */
#include "storage/wipe_secret.h"

#include <sodium.h>

namespace gallery {

void wipe_secret(std::string* secret) {
  if (!secret->empty()) sodium_memzero(secret->data(), secret->size());
  secret->clear();
}

}  // namespace gallery
