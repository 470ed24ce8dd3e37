/*
 * Hashes a byte string by folding it four bytes at a time into one 32-bit state, then the one to
 * three bytes left over, and mixing the state once more at the end.
 */
#include "base/murmur3.h"

namespace gallery {

namespace {

constexpr uint32_t kC1 = 0xcc9e2d51;
constexpr uint32_t kC2 = 0x1b873593;

uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

uint32_t scramble(uint32_t k) {
  k *= kC1;
  k = rotl32(k, 15);
  k *= kC2;
  return k;
}

}  // namespace

uint32_t murmur3_32(const void* data, uint32_t length, uint32_t seed) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  uint32_t h = seed;

  const uint32_t blocks = length / 4;
  for (uint32_t i = 0; i < blocks; ++i) {
    const unsigned char* p = bytes + 4 * i;
    const uint32_t k =
        uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    h ^= scramble(k);
    h = rotl32(h, 13);
    h = h * 5 + 0xe6546b64;
  }

  const unsigned char* tail = bytes + 4 * blocks;
  uint32_t k = 0;
  switch (length & 3) {
    case 3: k ^= uint32_t{tail[2]} << 16; [[fallthrough]];
    case 2: k ^= uint32_t{tail[1]} << 8; [[fallthrough]];
    case 1: k ^= tail[0]; h ^= scramble(k);
  }

  // A zero tail leaves k at 0 and scramble(0) is 0, so without the length the empty input and a
  // single zero byte would hash alike.
  h ^= length;
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

}  // namespace gallery
