// Buffers handed to the host: zero-filled blocks of length + 1 bytes from
// calloc, released by the host with free().
#pragma once

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace gallery::platform {

// A copy of the text with a terminating zero, or nullptr when out of memory.
inline char* local_alloc_text(std::string_view text) {
  char* block = static_cast<char*>(calloc(text.size() + 1, 1));
  if (block && !text.empty()) memcpy(block, text.data(), text.size());
  return block;
}

inline void local_free(void* block) { free(block); }

}  // namespace gallery::platform
