// The stored page format of the gallery databases: how a key text becomes the
// 16-byte database key, how each page gets its own AES-128 key and
// initialisation vector, and how one page is enciphered or deciphered
// (AES-128-CBC without padding; page 1 keeps its header bytes 16 to 23 plain
// so that the engine learns the page size before anything is deciphered).
// Stored files depend on every detail here, odd ones included.
//
// Format in brief, for page p of page size N:
//   K      = derive_codec_key(key text)
//   K_p    = MD5(K | p as 32-bit little-endian | kPageKeySalt)
//   IV_p   = MD5(z1 | z2 | z3 | z4), 32-bit little-endian, z0 = p + 1,
//            z_i = z_(i-1) * 40692 mod 2147483399
//   page p > 1: AES-128-CBC(K_p, IV_p) over all N bytes
//   page 1: C0 = cipher of bytes 0..15, C1 = cipher of bytes 16..N-1 (each
//           run starting at IV_1); stored = C0[0..8) C1[0..8) plain[16..24)
//           C1[8..)
//
// The format has no work factor in its key derivation, no salt per database,
// deterministic IVs and no authentication; it is kept because the stored
// databases are in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/aes_context.h"

namespace gallery {

// Appended to the database key and the page number to form a page key.
inline constexpr uint8_t kPageKeySalt[4] = {'z', 'E', 'b', 'A'};

inline constexpr int kMinPageSize = 512;
inline constexpr int kMaxPageSize = 65536;

// The page buffer holds an enciphered page behind room for a write-ahead
// journal frame header, so that a frame goes to disk in one write.
inline constexpr int kPageBufferOffset = 24;

// Codes of codec_page_callback, as the engine's pager names its page moves.
enum PageCodecMode {
  kCodecUndoJournal = 0,   // a page read back from the rollback journal
  kCodecReloadPage = 2,    // a page read again from the database
  kCodecLoadPage = 3,      // a page read from the database or the WAL
  kCodecWritePage = 6,     // a page for the database file or the WAL
  kCodecWriteJournal = 7,  // a page for the rollback journal
};

// Derived page keys and IVs of recently ciphered pages under one database
// key, a slot per page number modulo kPageKeyCacheSlots: a page read again
// then costs no digests. Holds key material; wiped when the key changes and
// when the codec is freed.
inline constexpr int kPageKeyCacheSlots = 4096;

struct PageKeyCacheEntry {
  uint32_t page = 0;  // 0: empty (the engine has no page 0)
  uint8_t key[16] = {};
  uint8_t iv[16] = {};
};

struct PageKeyCache {
  int has_base_key = 0;
  uint8_t base_key[16] = {};  // the database key the entries derive from
  PageKeyCacheEntry entry[kPageKeyCacheSlots];
};

// The cipher state of one keyed database on one connection. Outside a rekey
// the write key equals the read key.
struct PageCodec {
  int active = 0;        // 1 while the database is enciphered
  int has_read_key = 0;  // pages read are deciphered with read_key
  uint8_t read_key[16] = {};
  int has_write_key = 0;  // pages written are enciphered with write_key
  uint8_t write_key[16] = {};
  AesContext cipher;
  // kPageBufferOffset + kMaxPageSize bytes; enciphered copies of pages are
  // made at kPageBufferOffset.
  uint8_t* page_buffer = nullptr;
  // Serves read_key only: outside a rekey that is also the write key.
  PageKeyCache* key_cache = nullptr;
};

// True for a power of two from 512 to 65,536.
bool is_valid_page_size(int64_t n);

// The page that holds the engine's lock bytes (the pending-byte offset,
// 1 GiB): 1,073,741,824 / page_size + 1. It carries no data and is never
// enciphered.
uint32_t lock_byte_page(uint32_t page_size);

// RC4 over `length` bytes (output may be the input).
void rc4_crypt(const uint8_t* key, size_t key_length, const uint8_t* input, size_t length,
               uint8_t* output);

// The 16-byte database key of a key text (only its first 32 bytes count).
// Returns 0. The digests behind this and the page keys keep no state between
// calls, so pages can be ciphered at any time, also while the process exits.
int derive_codec_key(const void* key, int length, uint8_t out[16]);

// K_p and IV_p. Return 0. The IV is defined for
// page numbers below 2,147,483,398 (beyond every database the engine makes
// with pages of 1,024 bytes or more).
int make_page_key(const uint8_t key[16], uint32_t page, uint8_t out[16]);
int make_page_iv(uint32_t page, uint8_t out[16]);

// A codec with no key (inactive), its page buffer and its page key cache;
// null without memory.
PageCodec* codec_new();
// Wipes the keys, the page buffer, the page key cache and the cipher context and frees the
// codec; nothing for null.
void codec_free(PageCodec* codec);

// write_key = the derived key of the text (has_write_key is left alone).
int set_codec_write_key(PageCodec* codec, const void* key, int length);
// 1: write_key = read_key; 0: read_key = write_key.
void copy_codec_key(PageCodec* codec, int direction);

// K_p and IV_p for `key` (the cache's when `key` equals read_key). 0 or -1.
int codec_page_key(PageCodec* codec, const uint8_t key[16], uint32_t page, uint8_t page_key[16],
                   uint8_t iv[16]);

// One CBC run with K_p (from `key`) and IV_p over `length` bytes, a
// multiple of 16; output may be the input. An AesResult.
[[nodiscard]] AesResult cipher_page_region(PageCodec* codec, uint32_t page, int encipher,
                                           const uint8_t key[16], const uint8_t* input, int length,
                                           uint8_t* output);

// Enciphers one page in place with write_key (flag 1) or read_key (flag 0).
[[nodiscard]] AesResult encrypt_page(PageCodec* codec, uint32_t page, uint8_t* data, int page_size,
                                     int use_write_key);
// Deciphers one page in place with read_key. A page 1 that does not
// decipher to its own plain header bytes (a wrong key) keeps its stored
// bytes 0 to 15, so the engine rejects the file.
[[nodiscard]] AesResult decrypt_page(PageCodec* codec, uint32_t page, uint8_t* data, int page_size);

// The page the engine is to use for a page move of the given mode: `data`
// itself (deciphered in place on reads, unchanged when no key applies), or
// the enciphered copy in the codec's page buffer. Null when the cipher
// failed.
void* codec_page_callback(PageCodec* codec, void* data, uint32_t page, int mode, int page_size);

}  // namespace gallery
