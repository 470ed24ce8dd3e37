#include "storage/aes_context.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace gallery {
namespace {

// The nine ciphers, fetched once: an explicit fetch spares OpenSSL a provider
// look-up at every key change.
struct CipherTable {
  EVP_CIPHER* cipher[3][3] = {};  // [mode][key length code]

  CipherTable() {
    static const char* const kNames[3][3] = {
        {"AES-128-ECB", "AES-192-ECB", "AES-256-ECB"},
        {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"},
        {"AES-128-CFB1", "AES-192-CFB1", "AES-256-CFB1"},
    };
    for (int m = 0; m < 3; ++m)
      for (int k = 0; k < 3; ++k) cipher[m][k] = EVP_CIPHER_fetch(nullptr, kNames[m][k], nullptr);
  }
  ~CipherTable() {
    for (auto& row : cipher)
      for (EVP_CIPHER* c : row) EVP_CIPHER_free(c);
  }
};

const EVP_CIPHER* cipher_for(int mode, int key_length_code) {
  static const CipherTable table;
  return table.cipher[mode][key_length_code];
}

// Restarts the chaining at the context's initialisation vector, in the given
// direction, keeping the key schedule when the direction does not change.
bool restart(AesContext* ctx, int openssl_enc) {
  const int wanted = ctx->direction == kAesEncipher ? 1 : 0;
  if (ctx->mode == kAesModeEcb || (ctx->at_iv && openssl_enc == wanted)) return true;
  ctx->at_iv = 0;
  return EVP_CipherInit_ex2(ctx->key_schedule, nullptr, nullptr, ctx->iv, openssl_enc, nullptr) ==
         1;
}

int run(AesContext* ctx, const uint8_t* input, int input_bits, uint8_t* output) {
  if (input == nullptr || input_bits <= 0) return 0;
  const int blocks = input_bits / 128;
  if (blocks == 0) return 0;
  ctx->at_iv = 0;
  int produced = 0;
  if (EVP_CipherUpdate(ctx->key_schedule, output, &produced, input, blocks * 16) != 1 ||
      produced != blocks * 16)
    return static_cast<int>(AesResult::kAesEngineFailed);
  return blocks * 128;
}

}  // namespace

AesContext::~AesContext() {
  EVP_CIPHER_CTX_free(key_schedule);  // cleanses the expanded key
  OPENSSL_cleanse(iv, sizeof(iv));
}

AesResult aes_init(AesContext* ctx, int mode, int direction, const uint8_t* key,
                   int key_length_code, const uint8_t* iv) {
  ctx->state = 1;
  ctx->at_iv = 0;
  if (mode < kAesModeEcb || mode > kAesModeCfb1) return AesResult::kAesBadMode;
  if (direction != kAesEncipher && direction != kAesDecipher) return AesResult::kAesBadDirection;
  if (key_length_code < kAesKey16 || key_length_code > kAesKey32)
    return AesResult::kAesBadKeyLength;
  if (key == nullptr) return AesResult::kAesNoKey;

  const EVP_CIPHER* cipher = cipher_for(mode, key_length_code);
  if (cipher == nullptr) return AesResult::kAesEngineFailed;
  if (ctx->key_schedule == nullptr) {
    ctx->key_schedule = EVP_CIPHER_CTX_new();
    if (ctx->key_schedule == nullptr) return AesResult::kAesEngineFailed;
  }
  if (iv != nullptr)
    std::memcpy(ctx->iv, iv, sizeof(ctx->iv));
  else
    std::memset(ctx->iv, 0, sizeof(ctx->iv));
  // Passing the cipher again when it is already set would make OpenSSL build
  // a new provider context; a null cipher keeps it and only re-keys.
  const EVP_CIPHER* keep =
      EVP_CIPHER_CTX_get0_cipher(ctx->key_schedule) == cipher ? nullptr : cipher;
  const int enc = direction == kAesEncipher ? 1 : 0;
  if (EVP_CipherInit_ex2(ctx->key_schedule, keep, key, mode == kAesModeEcb ? nullptr : ctx->iv, enc,
                         nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx->key_schedule, 0) != 1)
    return AesResult::kAesEngineFailed;

  ctx->mode = mode;
  ctx->direction = direction;
  ctx->round_count = 10 + 2 * key_length_code;
  ctx->state = 0;
  ctx->at_iv = 1;
  return AesResult::kAesOk;
}

int aes_block_encrypt(AesContext* ctx, const uint8_t* input, int input_bits, uint8_t* output) {
  if (ctx->state != 0) return static_cast<int>(AesResult::kAesNotReady);
  if (ctx->direction != kAesEncipher) return static_cast<int>(AesResult::kAesWrongDirection);
  if (ctx->mode < kAesModeEcb || ctx->mode > kAesModeCfb1)
    return static_cast<int>(AesResult::kAesBadMode);
  if (!restart(ctx, 1)) return static_cast<int>(AesResult::kAesEngineFailed);
  return run(ctx, input, input_bits, output);
}

int aes_block_decrypt(AesContext* ctx, const uint8_t* input, int input_bits, uint8_t* output) {
  if (ctx->state != 0) return static_cast<int>(AesResult::kAesNotReady);
  if (ctx->mode < kAesModeEcb || ctx->mode > kAesModeCfb1)
    return static_cast<int>(AesResult::kAesBadMode);
  // Cipher feedback runs the block cipher forwards in both directions, so an
  // enciphering context may decipher in that mode.
  if (ctx->direction != kAesDecipher && ctx->mode != kAesModeCfb1)
    return static_cast<int>(AesResult::kAesWrongDirection);
  if (!restart(ctx, 0)) return static_cast<int>(AesResult::kAesEngineFailed);
  const int r = run(ctx, input, input_bits, output);
  // An enciphering CFB context goes back to enciphering for its next call.
  if (ctx->direction == kAesEncipher) {
    ctx->at_iv = 0;
    if (!restart(ctx, 1)) return static_cast<int>(AesResult::kAesEngineFailed);
    ctx->at_iv = 1;
  }
  return r;
}

}  // namespace gallery
