// The secrets of private-gallery accounts: passwords and mailed one-time
// passwords are stored as salted slow hashes (Argon2id, libsodium's
// "$argon2id$..." text) and verified in constant time. A stored value
// without that prefix is a plain value written before hashing was used; it
// is compared as stored and should be rewritten in hash form by the caller
// after a successful login.
//
// A pending one-time password is stored as "otp$<expiry unix time>$<hash>";
// it is good once, until its expiry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gallery {

// How long a mailed one-time password stays good.
inline constexpr int64_t kOneTimePasswordLifetime = 30 * 60;

// The stored form of `password`; "" when hashing failed (out of memory).
std::string hash_password(std::string_view password);

// True when `entered` (not empty) verifies against `stored` (a hash, or a
// plain legacy value). An empty entry or an empty stored value never matches.
bool verify_password(std::string_view entered, std::string_view stored);

// True when `stored` is in hash form (not a legacy plain value).
bool is_password_hash(std::string_view stored);

// A fresh one-time password: 20 characters of an alphabet without look-alike
// letters (100 bits from the system's random generator).
std::string new_one_time_password();

// The stored form of a one-time password that expires at `expires`; "" on
// failure.
std::string one_time_token_text(std::string_view one_time_password, int64_t expires);

// True when `entered` (not empty) is the one-time password of `stored` and
// `now` is before its expiry.
bool verify_one_time_token(std::string_view entered, std::string_view stored, int64_t now);

// Test seam: the Argon2id cost of new hashes. Zeroes restore the defaults
// (libsodium's interactive limits).
void set_password_hash_limits_for_tests(unsigned long long opslimit, size_t memlimit);

}  // namespace gallery
