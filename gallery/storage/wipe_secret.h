// Overwrites a secret (a key, a password, a decoded key file) in memory
// before the string is emptied, so that its bytes do not linger in freed
// memory: through libsodium, whose zeroing the compiler may not drop.
#pragma once

#include <string>

namespace gallery {

// Zeroes the bytes of *secret and empties it.
void wipe_secret(std::string* secret);

}  // namespace gallery
