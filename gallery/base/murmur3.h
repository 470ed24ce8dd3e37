// MurmurHash3, x86 32-bit variant: a fast, well-spread hash of a byte
// string. It names stored files and keys; it is not a secret and must never
// stand in for random numbers.
#pragma once

#include <cstdint>

namespace gallery {

// The hash of the `length` bytes at `data` with `seed`. The input is read
// as little-endian 32-bit words on every host, so stored names do not depend
// on the machine.
uint32_t murmur3_32(const void* data, uint32_t length, uint32_t seed);

}  // namespace gallery
