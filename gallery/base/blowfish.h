// The Blowfish block cipher (64-bit blocks, 16 rounds, keys of 1 to 72 bytes),
// used block by block (electronic codebook) for the private media files and the
// stored mail password. Each user keeps its own context.
//
// Byte order of stored data: an 8-byte block is two 32-bit halves, each read
// least significant byte first, the first four bytes being the left half. The
// usual presentation of the algorithm (and its test vectors) reads the halves
// most significant byte first, so the bytes of each half appear reversed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gallery {

struct Blowfish {
  uint32_t P[18];      // subkeys
  uint32_t S[4][256];  // substitution boxes
};

// The standard initial tables (the fractional hexadecimal digits of pi).
extern const uint32_t kBlowfishInitialP[18];
extern const uint32_t kBlowfishInitialS[4][256];

// Loads the initial tables: any key is gone.
void blowfish_reset(Blowfish* ctx);

// Resets the context and runs the key schedule over the bytes of `key` before
// its terminating zero. Returns 0, or -1 for a null or empty key, in which
// case nothing changes (the context keeps its previous key).
int blowfish_set_key(Blowfish* ctx, const char* key);

// The key schedule over the key text, applied to the tables as they stand.
// Returns 0, or -1 (nothing changed) for a null or empty key.
int blowfish_expand_key(Blowfish* ctx, const char* key);

// The key schedule over `length` raw key bytes, which may include zero bytes.
// Only the first 72 bytes take part. Returns 0, or -1 (nothing changed) when
// there is no key byte.
int blowfish_expand_key_bytes(Blowfish* ctx, const unsigned char* key, size_t length);

// Enciphers / deciphers one block, given as its two halves, in place.
void blowfish_encrypt_block(const Blowfish* ctx, uint32_t* left, uint32_t* right);
void blowfish_decrypt_block(const Blowfish* ctx, uint32_t* left, uint32_t* right);

// Enciphers every 8-byte block of the buffer in place. Returns 0, or -1 when
// the length is not a multiple of 8, in which case the buffer is unchanged.
int blowfish_encrypt_buffer(const Blowfish* ctx, unsigned char* buffer, size_t length);

// Deciphers every 8-byte block of the buffer in place, in the stored byte
// order: the same as blowfish_decrypt_block on each block in turn, several
// blocks at a time. Returns 0, or -1 when the length is not a multiple of 8,
// in which case the buffer is unchanged.
int blowfish_decrypt_buffer(const Blowfish* ctx, unsigned char* buffer, size_t length);

// One block half in the stored byte order.
inline uint32_t blowfish_load_half(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void blowfish_store_half(uint32_t word, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(word);
  bytes[1] = static_cast<unsigned char>(word >> 8);
  bytes[2] = static_cast<unsigned char>(word >> 16);
  bytes[3] = static_cast<unsigned char>(word >> 24);
}

}  // namespace gallery
