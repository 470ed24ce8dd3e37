/*
 * Makes and checks the stored forms of passwords and one-time passwords. Both kinds are hashed by
 * hash_password and checked by verify_hash; a one-time token wraps that hash with an expiry, which
 * is parsed and tested before the hash is. Failures of the library come back as an empty string or
 * false, so callers must not store an empty result. The cost limits are shared by the whole
 * process and affect only new hashes.
 */
#include "core/account_secrets.h"

#include <sodium.h>

#include <cstdlib>

namespace gallery {
namespace {

constexpr std::string_view kHashPrefix = "$argon2id$";
constexpr std::string_view kTokenPrefix = "otp$";
// Crockford's base32: no I, L, O, U, so nothing reads as another sign.
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t kOneTimeLength = 20;

unsigned long long ops_limit = 0;
size_t mem_limit = 0;

bool sodium_ready() {
  // The static runs sodium_init once, even with several threads; it returns 1 when the library was
  // already set up, hence the test for >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Equal-length digests of both sides, so that the comparison leaks no length.
bool plain_equal(std::string_view a, std::string_view b) {
  unsigned char da[crypto_hash_sha256_BYTES], db[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(da, reinterpret_cast<const unsigned char*>(a.data()), a.size());
  crypto_hash_sha256(db, reinterpret_cast<const unsigned char*>(b.data()), b.size());
  bool equal = sodium_memcmp(da, db, sizeof da) == 0;
  sodium_memzero(da, sizeof da);
  sodium_memzero(db, sizeof db);
  return equal;
}

bool verify_hash(std::string_view entered, std::string_view stored) {
  if (!sodium_ready()) return false;
  std::string hash(stored);  // the verify wants a terminated text
  return crypto_pwhash_str_verify(hash.c_str(), entered.data(), entered.size()) == 0;
}

}  // namespace

std::string hash_password(std::string_view password) {
  if (!sodium_ready()) return {};
  char out[crypto_pwhash_STRBYTES];
  // Zero means no override. The chosen cost is written into the hash text, so older hashes still
  // verify after a change.
  unsigned long long ops = ops_limit ? ops_limit : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  size_t mem = mem_limit ? mem_limit : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};
  return out;
}

bool is_password_hash(std::string_view stored) {
  return stored.substr(0, kHashPrefix.size()) == kHashPrefix;
}

bool verify_password(std::string_view entered, std::string_view stored) {
  if (entered.empty() || stored.empty()) return false;
  // The prefix alone decides the route, so a stored hash is never compared as plain text.
  if (is_password_hash(stored)) return verify_hash(entered, stored);
  return plain_equal(entered, stored);
}

std::string new_one_time_password() {
  if (!sodium_ready()) return {};
  std::string text;
  // The - 1 leaves out the terminating null, so indexes run from 0 to 31.
  for (size_t i = 0; i < kOneTimeLength; ++i)
    text.push_back(kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)]);
  return text;
}

std::string one_time_token_text(std::string_view one_time_password, int64_t expires) {
  if (one_time_password.empty()) return {};
  std::string hash = hash_password(one_time_password);
  if (hash.empty()) return {};
  return std::string(kTokenPrefix) + std::to_string(expires) + "$" + hash;
}

bool verify_one_time_token(std::string_view entered, std::string_view stored, int64_t now) {
  if (entered.empty() || stored.empty()) return false;
  // A token without an expiry is never good.
  if (stored.substr(0, kTokenPrefix.size()) != kTokenPrefix) return false;
  std::string_view rest = stored.substr(kTokenPrefix.size());
  // The first "$" ends the expiry and the hash brings its own: "1800$$argon2id$..." splits at 4
  // into "1800" and "$argon2id$...".
  size_t dollar = rest.find('$');
  if (dollar == 0 || dollar == std::string_view::npos) return false;
  int64_t expires = 0;
  for (char c : rest.substr(0, dollar)) {
    // Tested before multiplying, so that expires * 10 + 9 cannot overflow; a minus sign is refused
    // as a non-digit.
    if (c < '0' || c > '9' || expires > (INT64_MAX - 9) / 10) return false;
    expires = expires * 10 + (c - '0');
  }
  if (now >= expires) return false;
  std::string_view hash = rest.substr(dollar + 1);
  return is_password_hash(hash) && verify_hash(entered, hash);
}

void set_password_hash_limits_for_tests(unsigned long long opslimit, size_t memlimit) {
  ops_limit = opslimit;
  mem_limit = memlimit;
}

}  // namespace gallery
