/*
 * Turns a key into Blowfish subkeys and substitution boxes, then enciphers or deciphers blocks
 * with them. The key schedule itself runs the block encryption over the tables it is filling, so a
 * change to that function changes every derived key. The expand functions mix a key into whatever
 * the context holds, which is why its tables must be loaded first; setting a key does both steps.
 * The buffer functions only read the context and apply the block transform to each 8 bytes
 * independently.
 */
#include "base/blowfish.h"

#include <cstring>

namespace gallery {
namespace {

constexpr int kRounds = 16;
constexpr size_t kMaxKeyBytes = 72;  // 18 subkeys of 4 bytes

// The bytes of x, highest first, each index one box: 0x01020304 gives ((S[0][1] + S[1][2]) ^
// S[2][3]) + S[3][4]. The sums wrap at 32 bits, and the add, xor, add order is part of the cipher.
inline uint32_t round_function(const Blowfish* ctx, uint32_t x) {
  return ((ctx->S[0][x >> 24] + ctx->S[1][(x >> 16) & 0xFF]) ^ ctx->S[2][(x >> 8) & 0xFF]) +
         ctx->S[3][x & 0xFF];
}

// Runs `Block` in place on each 8-byte block of buffer[0, length), a whole
// number of blocks. A template, so that each use calls its block directly.
template <void (*Block)(const Blowfish*, uint32_t*, uint32_t*)>
void crypt_blocks(const Blowfish* ctx, unsigned char* buffer, size_t length) {
  for (size_t at = 0; at < length; at += 8) {
    uint32_t left = blowfish_load_half(buffer + at);
    uint32_t right = blowfish_load_half(buffer + at + 4);
    Block(ctx, &left, &right);
    blowfish_store_half(left, buffer + at);
    blowfish_store_half(right, buffer + at + 4);
  }
}

}  // namespace

void blowfish_reset(Blowfish* ctx) {
  memcpy(ctx->P, kBlowfishInitialP, sizeof(ctx->P));
  memcpy(ctx->S, kBlowfishInitialS, sizeof(ctx->S));
}

int blowfish_set_key(Blowfish* ctx, const char* key) {
  // Tested before the reset, so that a refused key leaves the one in use intact.
  if (key == nullptr || key[0] == '\0') return -1;
  blowfish_reset(ctx);
  return blowfish_expand_key(ctx, key);
}

int blowfish_expand_key(Blowfish* ctx, const char* key) {
  if (key == nullptr) return -1;
  return blowfish_expand_key_bytes(ctx, reinterpret_cast<const unsigned char*>(key), strlen(key));
}

int blowfish_expand_key_bytes(Blowfish* ctx, const unsigned char* key, size_t length) {
  if (key == nullptr || length == 0) return -1;
  if (length > kMaxKeyBytes) length = kMaxKeyBytes;  // later bytes could never be reached
  size_t j = 0;
  // The key repeats until all 18 subkeys are covered, and j carries on between words: "abc" gives
  // 0x61626361, then 0x62636162. Key bytes enter most significant first, unlike the halves of a
  // data block.
  for (int i = 0; i < kRounds + 2; ++i) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      word = word << 8 | key[j];
      j = (j + 1 == length) ? 0 : j + 1;
    }
    ctx->P[i] ^= word;
  }
  // The halves are never set back to zero: each result is the next input, enciphered with the
  // entries replaced so far. That chain takes 9 + 4 * 128 = 521 encryptions, and its order fixes
  // the resulting tables.
  uint32_t left = 0, right = 0;
  for (int i = 0; i < kRounds + 2; i += 2) {
    blowfish_encrypt_block(ctx, &left, &right);
    ctx->P[i] = left;
    ctx->P[i + 1] = right;
  }
  for (int box = 0; box < 4; ++box) {
    for (int i = 0; i < 256; i += 2) {
      blowfish_encrypt_block(ctx, &left, &right);
      ctx->S[box][i] = left;
      ctx->S[box][i + 1] = right;
    }
  }
  return 0;
}

// The rounds use P[0] to P[15]. The halves are then stored crossed, each mixed with one of the
// last two subkeys.
void blowfish_encrypt_block(const Blowfish* ctx, uint32_t* left, uint32_t* right) {
  uint32_t l = *left, r = *right;
  for (int i = 0; i < kRounds; i += 2) {  // two rounds per pass: no swaps needed
    l ^= ctx->P[i];
    r ^= round_function(ctx, l);
    r ^= ctx->P[i + 1];
    l ^= round_function(ctx, r);
  }
  *left = r ^ ctx->P[kRounds + 1];
  *right = l ^ ctx->P[kRounds];
}

void blowfish_decrypt_block(const Blowfish* ctx, uint32_t* left, uint32_t* right) {
  uint32_t l = *left, r = *right;
  // The same rounds with the subkeys backwards, P[17] down to P[2]; P[1] and P[0] are left for the
  // final mixing.
  for (int i = kRounds + 1; i > 1; i -= 2) {
    l ^= ctx->P[i];
    r ^= round_function(ctx, l);
    r ^= ctx->P[i - 1];
    l ^= round_function(ctx, r);
  }
  *left = r ^ ctx->P[0];
  *right = l ^ ctx->P[1];
}

int blowfish_encrypt_buffer(const Blowfish* ctx, unsigned char* buffer, size_t length) {
  if (length % 8 != 0) return -1;
  crypt_blocks<blowfish_encrypt_block>(ctx, buffer, length);
  return 0;
}

int blowfish_decrypt_buffer(const Blowfish* ctx, unsigned char* buffer, size_t length) {
  if (length % 8 != 0) return -1;
  // Blocks are independent: two at a time, their rounds interleaved, keep
  // the processor busy while each round waits for its table loads.
  size_t at = 0;
  for (; at + 16 <= length; at += 16) {
    uint32_t l0 = blowfish_load_half(buffer + at), r0 = blowfish_load_half(buffer + at + 4);
    uint32_t l1 = blowfish_load_half(buffer + at + 8), r1 = blowfish_load_half(buffer + at + 12);
    for (int i = kRounds + 1; i > 1; i -= 2) {
      l0 ^= ctx->P[i];
      l1 ^= ctx->P[i];
      r0 ^= round_function(ctx, l0);
      r1 ^= round_function(ctx, l1);
      r0 ^= ctx->P[i - 1];
      r1 ^= ctx->P[i - 1];
      l0 ^= round_function(ctx, r0);
      l1 ^= round_function(ctx, r1);
    }
    blowfish_store_half(r0 ^ ctx->P[0], buffer + at);
    blowfish_store_half(l0 ^ ctx->P[1], buffer + at + 4);
    blowfish_store_half(r1 ^ ctx->P[0], buffer + at + 8);
    blowfish_store_half(l1 ^ ctx->P[1], buffer + at + 12);
  }
  // Takes the block left over by the pairs: for 24 bytes, at is 16 and one block remains; for 32
  // bytes nothing does.
  crypt_blocks<blowfish_decrypt_block>(ctx, buffer + at, length - at);
  return 0;
}

}  // namespace gallery
