// MD5 (RFC 1321) of one run of bytes, for the page codec's key derivation and
// per-page keys. Kept apart from the cipher library on purpose: it holds no
// state between calls and allocates nothing, so a page can be ciphered at any
// moment of the process's life, even while its destructors run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gallery {

void md5(const void* data, size_t length, uint8_t out[16]);

}  // namespace gallery
