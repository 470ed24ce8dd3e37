/*
 * Enciphers and deciphers database pages for the engine's page callback, in place when reading and
 * in a scratch copy when writing. MD5 and RC4 rounds turn a password into a 16-byte codec key;
 * that key and the page number give each page its own AES-CBC key, while the IV needs the page
 * number alone. Page keys made under the read key are cached, so a change of that key must empty
 * the cache. Page 1 has a layout of its own that keeps bytes 16 to 23 in clear.
 */
#include "storage/page_codec.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "storage/md5.h"

namespace gallery {
namespace {

// The password padding string of the PDF standard security handler.
constexpr uint8_t kPasswordPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

constexpr uint8_t kHeaderMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                      'o', 'r', 'm', 'a', 't', ' ', '3', 0};

// L'Ecuyer's multiplicative generator, by Schrage's method.
constexpr int64_t kLcgModulus = 2147483399;
constexpr int64_t kLcgMultiplier = 40692;
constexpr int64_t kLcgQuotient = 52774;
constexpr int64_t kLcgRemainder = 3791;

void put_le32(uint32_t v, uint8_t* out) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}

void clear_key_cache(PageKeyCache* cache) {
  if (cache == nullptr) return;
  OPENSSL_cleanse(cache, sizeof(*cache));  // all zero is the empty cache
}

}  // namespace

bool is_valid_page_size(int64_t n) {
  return n >= kMinPageSize && n <= kMaxPageSize && (n & (n - 1)) == 0;
}

// Page numbers start at 1, so the page that holds byte 2^30 is 262145 at a page size of 4096.
uint32_t lock_byte_page(uint32_t page_size) { return 1073741824u / page_size + 1; }

// Output may be the input buffer, since each byte is read before its place is written; key_length
// must not be 0.
void rc4_crypt(const uint8_t* key, size_t key_length, const uint8_t* input, size_t length,
               uint8_t* output) {
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + s[i] + key[static_cast<size_t>(i) % key_length]);
    std::swap(s[i], s[j]);
  }
  uint8_t a = 0;
  j = 0;
  for (size_t n = 0; n < length; ++n) {
    a = static_cast<uint8_t>(a + 1);
    j = static_cast<uint8_t>(j + s[a]);
    std::swap(s[a], s[j]);
    output[n] = input[n] ^ s[static_cast<uint8_t>(s[a] + s[j])];
  }
  OPENSSL_cleanse(s, sizeof(s));
}

// A key of 3 bytes is followed by the first 29 of the padding; one longer than 32 is cut, and a
// negative length counts as 0.
int derive_codec_key(const void* key, int length, uint8_t out[16]) {
  const size_t used = static_cast<size_t>(std::clamp(length, 0, 32));
  uint8_t pad_and_owner[64];  // U (user pad) followed by O
  uint8_t* user_pad = pad_and_owner;
  uint8_t* owner = pad_and_owner + 32;
  if (used > 0) std::memcpy(user_pad, key, used);
  std::memcpy(user_pad + used, kPasswordPadding, 32 - used);

  uint8_t digest[16];
  md5(kPasswordPadding, sizeof(kPasswordPadding), digest);
  for (int i = 0; i < 50; ++i) md5(digest, 16, digest);

  std::memcpy(owner, user_pad, 32);
  uint8_t rc4_key[16];
  // The digest so far comes from the padding alone; the key enters O through the copied user pad,
  // enciphered in place 20 times under the digest with each byte XORed with the round number.
  for (int i = 0; i < 20; ++i) {
    for (int k = 0; k < 16; ++k) rc4_key[k] = static_cast<uint8_t>(digest[k] ^ i);
    rc4_crypt(rc4_key, sizeof(rc4_key), owner, 32, owner);
  }

  md5(pad_and_owner, sizeof(pad_and_owner), digest);
  for (int i = 0; i < 50; ++i) md5(digest, 16, digest);
  std::memcpy(out, digest, 16);

  OPENSSL_cleanse(pad_and_owner, sizeof(pad_and_owner));
  OPENSSL_cleanse(rc4_key, sizeof(rc4_key));
  OPENSSL_cleanse(digest, sizeof(digest));
  return 0;
}

int make_page_key(const uint8_t key[16], uint32_t page, uint8_t out[16]) {
  uint8_t input[24];
  std::memcpy(input, key, 16);
  // Little-endian: page 258 is stored as 02 01 00 00. The salt has to fit in the 4 bytes after it.
  put_le32(page, input + 16);
  std::memcpy(input + 20, kPageKeySalt, sizeof(kPageKeySalt));
  md5(input, sizeof(input), out);
  OPENSSL_cleanse(input, sizeof(input));
  return 0;
}

int make_page_iv(uint32_t page, uint8_t out[16]) {
  uint8_t seeds[16];
  // Page 1 starts at z = 2, and its first two steps give 81384 and 1164194329. A step that ends
  // below 0 needs the modulus added just once.
  int64_t z = static_cast<int64_t>(page) + 1;
  for (int i = 0; i < 4; ++i) {
    const int64_t high = z / kLcgQuotient;
    z = kLcgMultiplier * (z - high * kLcgQuotient) - kLcgRemainder * high;
    if (z < 0) z += kLcgModulus;
    put_le32(static_cast<uint32_t>(z), seeds + 4 * i);
  }
  md5(seeds, sizeof(seeds), out);
  return 0;
}

PageCodec* codec_new() {
  PageCodec* codec = new (std::nothrow) PageCodec;
  if (codec == nullptr) return nullptr;
  codec->page_buffer = new (std::nothrow) uint8_t[kPageBufferOffset + kMaxPageSize];
  codec->key_cache = new (std::nothrow) PageKeyCache;
  if (codec->page_buffer == nullptr || codec->key_cache == nullptr) {
    delete[] codec->page_buffer;
    delete codec->key_cache;
    delete codec;
    return nullptr;
  }
  return codec;
}

void codec_free(PageCodec* codec) {
  if (codec == nullptr) return;
  OPENSSL_cleanse(codec->read_key, sizeof(codec->read_key));
  OPENSSL_cleanse(codec->write_key, sizeof(codec->write_key));
  OPENSSL_cleanse(codec->page_buffer, kPageBufferOffset + kMaxPageSize);
  delete[] codec->page_buffer;
  clear_key_cache(codec->key_cache);
  delete codec->key_cache;
  delete codec;  // the cipher context wipes itself
}

int set_codec_write_key(PageCodec* codec, const void* key, int length) {
  return derive_codec_key(key, length, codec->write_key);
}

void copy_codec_key(PageCodec* codec, int direction) {
  if (direction == 1)
    std::memcpy(codec->write_key, codec->read_key, 16);
  else {
    std::memcpy(codec->read_key, codec->write_key, 16);
    // The cached page keys belong to the read key just replaced.
    clear_key_cache(codec->key_cache);
  }
}

int codec_page_key(PageCodec* codec, const uint8_t key[16], uint32_t page, uint8_t page_key[16],
                   uint8_t iv[16]) {
  PageKeyCache* cache = codec->key_cache;
  // Any other key (the new one while a rekey runs) is derived afresh.
  if (cache == nullptr || page == 0 || CRYPTO_memcmp(key, codec->read_key, 16) != 0)
    return make_page_key(key, page, page_key) == 0 && make_page_iv(page, iv) == 0 ? 0 : -1;
  // The read key may have been set by a direct write since the last call.
  if (!cache->has_base_key || CRYPTO_memcmp(cache->base_key, codec->read_key, 16) != 0) {
    clear_key_cache(cache);
    std::memcpy(cache->base_key, codec->read_key, 16);
    cache->has_base_key = 1;
  }
  // Pages a multiple of kPageKeyCacheSlots apart share a slot and displace each other. Page 0
  // marks an empty slot, so that number is turned away above.
  PageKeyCacheEntry& slot = cache->entry[page % kPageKeyCacheSlots];
  if (slot.page != page) {
    if (make_page_key(key, page, slot.key) != 0 || make_page_iv(page, slot.iv) != 0) {
      OPENSSL_cleanse(&slot, sizeof(slot));
      return -1;
    }
    // Set last, so that a slot names a page only once both its key and IV are in place.
    slot.page = page;
  }
  std::memcpy(page_key, slot.key, 16);
  std::memcpy(iv, slot.iv, 16);
  return 0;
}

// Each call starts a new CBC chain from the page's IV, so a region must be deciphered from the
// same start it was enciphered from.
AesResult cipher_page_region(PageCodec* codec, uint32_t page, int encipher, const uint8_t key[16],
                             const uint8_t* input, int length, uint8_t* output) {
  uint8_t page_key[16];
  uint8_t iv[16];
  AesResult rc = AesResult::kAesEngineFailed;
  if (codec_page_key(codec, key, page, page_key, iv) == 0) {
    rc = aes_init(&codec->cipher, kAesModeCbc, encipher ? kAesEncipher : kAesDecipher, page_key,
                  kAesKey16, iv);
    if (rc == AesResult::kAesOk) {
      const int done = encipher ? aes_block_encrypt(&codec->cipher, input, length * 8, output)
                                : aes_block_decrypt(&codec->cipher, input, length * 8, output);
      // A count of bits processed, or a negative AesResult.
      if (done < 0) rc = static_cast<AesResult>(done);
    }
  }
  OPENSSL_cleanse(page_key, sizeof(page_key));
  return rc;
}

AesResult encrypt_page(PageCodec* codec, uint32_t page, uint8_t* data, int page_size,
                       int use_write_key) {
  const uint8_t* key = use_write_key ? codec->write_key : codec->read_key;
  if (page != 1) return cipher_page_region(codec, page, 1, key, data, page_size, data);

  // The first 16 bytes and the rest are enciphered as two chains. The first 8 cipher bytes of the
  // rest then move to bytes 8 to 15, over half of the enciphered magic, making room for the clear
  // bytes that decrypt_page must read before it deciphers anything.
  uint8_t plain[8];
  std::memcpy(plain, data + 16, 8);
  AesResult rc = cipher_page_region(codec, 1, 1, key, data, 16, data);
  if (rc == AesResult::kAesOk)
    rc = cipher_page_region(codec, 1, 1, key, data + 16, page_size - 16, data + 16);
  if (rc != AesResult::kAesOk) return rc;
  std::memcpy(data + 8, data + 16, 8);
  std::memcpy(data + 16, plain, 8);
  return AesResult::kAesOk;
}

AesResult decrypt_page(PageCodec* codec, uint32_t page, uint8_t* data, int page_size) {
  if (page == 1) {
    // The engine's page-size rule: a stored 1 means 65,536.
    const int64_t size = data[16] * 256 + data[17] * 65536;
    // Bytes 10 00 (hex) give a size of 4096; 64, 32, 32 are payload fractions fixed by the file
    // format. A page 1 without these clear values is deciphered whole, as one chain.
    if (is_valid_page_size(size) && data[21] == 64 && data[22] == 32 && data[23] == data[22]) {
      uint8_t plain[8];
      std::memcpy(plain, data + 16, 8);
      std::memcpy(data + 16, data + 8, 8);
      const AesResult rc =
          cipher_page_region(codec, 1, 0, codec->read_key, data + 16, page_size - 16, data + 16);
      if (rc != AesResult::kAesOk) return rc;
      // With the right key the deciphered bytes match the clear ones, and the constant magic is
      // put back. A mismatch still returns kAesOk but leaves the first 16 bytes as stored, so the
      // engine finds no database header.
      if (std::memcmp(data + 16, plain, 8) == 0) std::memcpy(data, kHeaderMagic, 16);
      return AesResult::kAesOk;
    }
  }
  return cipher_page_region(codec, page, 0, codec->read_key, data, page_size, data);
}

// Returns the bytes the engine is to use, or null when the cipher fails; without an active codec
// or the needed key the data comes back unchanged.
void* codec_page_callback(PageCodec* codec, void* data, uint32_t page, int mode, int page_size) {
  if (codec == nullptr || !codec->active) return data;
  uint8_t* bytes = static_cast<uint8_t*>(data);
  switch (mode) {
    case kCodecUndoJournal:
    case kCodecReloadPage:
    case kCodecLoadPage:
      if (codec->has_read_key && decrypt_page(codec, page, bytes, page_size) != AesResult::kAesOk)
        return nullptr;
      return data;
    case kCodecWritePage:
    case kCodecWriteJournal: {
      // Journal pages keep the read key, so that a rollback during a rekey can decipher them:
      // kCodecUndoJournal reads with that key.
      const bool write_key = mode == kCodecWritePage;
      if (!(write_key ? codec->has_write_key : codec->has_read_key)) return data;
      // The engine's own page must stay in clear, so a copy is enciphered; the next write reuses
      // the buffer and overwrites the result.
      uint8_t* copy = codec->page_buffer + kPageBufferOffset;
      std::memcpy(copy, bytes, static_cast<size_t>(page_size));
      if (encrypt_page(codec, page, copy, page_size, write_key ? 1 : 0) != AesResult::kAesOk)
        return nullptr;
      return copy;
    }
    default: return data;
  }
}

}  // namespace gallery
