// One AES key schedule in the cipher modes that the page codec's interface
// offers: electronic codebook, cipher block chaining and 1-bit cipher
// feedback, with 16-, 24- or 32-byte keys, over whole 16-byte blocks and
// without padding. The block cipher itself is OpenSSL's (constant time, and
// the processor's AES instructions where there are any).
//
// Every run of blocks starts from the initialisation vector given to
// aes_init: the chaining value is not carried from one call to the next.
#pragma once

#include <cstdint>

struct evp_cipher_ctx_st;

namespace gallery {

enum AesMode { kAesModeEcb = 0, kAesModeCbc = 1, kAesModeCfb1 = 2 };
enum AesDirection { kAesEncipher = 0, kAesDecipher = 1 };
// Key length codes of aes_init.
enum AesKeyLength { kAesKey16 = 0, kAesKey24 = 1, kAesKey32 = 2 };

enum class AesResult {
  kAesOk = 0,
  kAesBadMode = -1,
  kAesBadDirection = -2,
  kAesBadKeyLength = -3,
  kAesNoKey = -4,
  kAesNotReady = -5,
  kAesWrongDirection = -6,
  kAesEngineFailed = -7,  // no memory for, or no provider of, the cipher
};

struct AesContext {
  AesContext() = default;
  ~AesContext();
  AesContext(const AesContext&) = delete;
  AesContext& operator=(const AesContext&) = delete;

  int state = 1;  // 1 = not ready (no key set yet), 0 = ready
  int mode = kAesModeEcb;
  int direction = kAesEncipher;
  uint8_t iv[16] = {};
  int round_count = 0;  // 10, 12 or 14
  // The expanded key, held by OpenSSL; made on first use.
  evp_cipher_ctx_st* key_schedule = nullptr;
  // 1 while OpenSSL's chaining value still is `iv` in `direction` (nothing
  // ciphered since aes_init), which spares a restart per run.
  int at_iv = 0;
};

// Sets mode, direction, key and initialisation vector (null: all zero).
// kAesOk, or one of kAesBadMode, kAesBadDirection, kAesBadKeyLength, kAesNoKey,
// kAesEngineFailed; after a failure the context is not ready.
[[nodiscard]] AesResult aes_init(AesContext* ctx, int mode, int direction, const uint8_t* key,
                                 int key_length_code, const uint8_t* iv);

// Ciphers the whole 16-byte blocks of `input_bits` bits of input into
// `output` (which may be the input itself). Returns the number of bits
// processed, 0 for no input, kAesNotReady, kAesWrongDirection (enciphering
// on a deciphering context; deciphering on an enciphering one in ECB or CBC
// mode), kAesBadMode or kAesEngineFailed.
int aes_block_encrypt(AesContext* ctx, const uint8_t* input, int input_bits, uint8_t* output);
int aes_block_decrypt(AesContext* ctx, const uint8_t* input, int input_bits, uint8_t* output);

}  // namespace gallery
