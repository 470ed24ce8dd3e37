/*
 * Turns a setting into hex and back, each call with a key context of its own that is wiped when
 * the call ends. Both directions work in place on a byte buffer, one 8-byte block at a time and
 * independently of the other blocks, so they must agree on the padding and the digit order.
 */
#include "site/account/settings_cipher.h"

#include <sodium.h>

#include <memory>

#include "base/blowfish.h"
#include "storage/installation_keys.h"

namespace gallery {
namespace {

// A context keyed with the settings key, wiped when it goes.
struct KeyedContext {
  // `keyed` stays false when the key cannot be read, is empty or is refused by blowfish_set_key;
  // callers must test it before they use `ctx`.
  Blowfish ctx;
  bool keyed = false;
  KeyedContext() {
    std::string key;
    if (settings_key(&key) == InstallationKeysResult::kKeysOk && !key.empty())
      keyed = blowfish_set_key(&ctx, key.c_str()) == 0;
    sodium_memzero(key.data(), key.size());
  }
  ~KeyedContext() { blowfish_reset(&ctx); }
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string encipher_setting(std::string text) {
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  if (text.empty()) return {};
  auto keyed = std::make_unique<KeyedContext>();
  if (!keyed->keyed) return {};
  std::string bytes = text;
  // Rounds up to whole blocks: 5 bytes give (5 + 7) / 8 * 8 = 8, 9 give 16, and 8 stay 8 with no
  // padding at all.
  bytes.resize((text.size() + 7) / 8 * 8, '\0');
  auto* data = reinterpret_cast<unsigned char*>(bytes.data());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (size_t at = 0; at < bytes.size(); at += 8) {
    uint32_t left = blowfish_load_half(data + at), right = blowfish_load_half(data + at + 4);
    blowfish_encrypt_block(&keyed->ctx, &left, &right);
    blowfish_store_half(left, data + at);
    blowfish_store_half(right, data + at + 4);
  }
  for (const char b_byte : bytes) {
    // Without the cast a byte above 127 could be negative and index before kDigits.
    const unsigned char b = static_cast<unsigned char>(b_byte);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  sodium_memzero(bytes.data(), bytes.size());
  sodium_memzero(text.data(), text.size());
  return hex;
}

std::string decipher_setting(std::string hex) {
  if (hex.empty() || hex.size() % 16 != 0) return {};
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    int high = hex_value(hex[2 * i]), low = hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return {};
    bytes[i] = static_cast<char>(high << 4 | low);
  }
  auto keyed = std::make_unique<KeyedContext>();
  if (!keyed->keyed) return {};
  auto* data = reinterpret_cast<unsigned char*>(bytes.data());
  for (size_t at = 0; at < bytes.size(); at += 8) {
    uint32_t left = blowfish_load_half(data + at), right = blowfish_load_half(data + at + 4);
    blowfish_decrypt_block(&keyed->ctx, &left, &right);
    blowfish_store_half(left, data + at);
    blowfish_store_half(right, data + at + 4);
  }
  // A text that filled its last block has no zero byte; find then gives npos and substr takes all
  // the bytes.
  size_t zero = bytes.find('\0');
  std::string plain = bytes.substr(0, zero);
  sodium_memzero(bytes.data(), bytes.size());
  return plain;
}

}  // namespace gallery
