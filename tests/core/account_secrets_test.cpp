/*
 * Checks how passwords and one-time passwords are stored and verified. A password is kept as a
 * salted Argon2id text; a one-time password is kept the same way behind its expiry time, and the
 * caller passes in the current time, so expiry is tested without waiting. The fixture sets the
 * hash cost around each test.
 */
#include "core/account_secrets.h"

#include <gtest/gtest.h>

#include <set>

namespace gallery {
namespace {

// The lowest Argon2id cost, so that the tests run quickly.
class AccountSecretsTest : public ::testing::Test {
 protected:
  void SetUp() override { set_password_hash_limits_for_tests(1, 8192); }
  void TearDown() override { set_password_hash_limits_for_tests(0, 0); }
};

TEST_F(AccountSecretsTest, PasswordsAreSaltedHashesVerifiedExactly) {
  std::string a = hash_password(" pass word ");
  std::string b = hash_password(" pass word ");
  // rfind with position 0 tests for a prefix only.
  ASSERT_EQ(a.rfind("$argon2id$", 0), 0u) << a;
  EXPECT_NE(a, b);  // a salt of its own
  EXPECT_TRUE(is_password_hash(a));
  EXPECT_TRUE(verify_password(" pass word ", a));
  for (const char* wrong : {"pass word", " pass word", " Pass word ", ""})
    EXPECT_FALSE(verify_password(wrong, a)) << wrong;
}

// A stored value without the hash form is compared as plain text over its full length. An empty
// stored value matches nothing, not even an empty password.
TEST_F(AccountSecretsTest, LegacyPlainValuesCompareAsStoredAndEmptyNeverMatches) {
  EXPECT_FALSE(is_password_hash("plain"));
  EXPECT_TRUE(verify_password("plain", "plain"));
  EXPECT_FALSE(verify_password("plai", "plain"));
  EXPECT_FALSE(verify_password("plainx", "plain"));
  EXPECT_FALSE(verify_password("", ""));
  EXPECT_FALSE(verify_password("x", ""));
}

TEST_F(AccountSecretsTest, OneTimePasswordsAreRandomTypeableAndExpire) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string otp = new_one_time_password();
    ASSERT_EQ(otp.size(), 20u);
    // The alphabet leaves out I, L, O and U.
    EXPECT_EQ(otp.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);
    seen.insert(otp);
  }
  EXPECT_EQ(seen.size(), 50u);

  const std::string otp = new_one_time_password();
  const int64_t now = 1'700'000'000;
  const std::string stored = one_time_token_text(otp, now + kOneTimePasswordLifetime);
  // The doubled "$" is the end of the expiry field followed by the hash's own first character. The
  // expiry second itself is already too late: now + 1799 passes, now + 1800 does not.
  ASSERT_EQ(stored.rfind("otp$" + std::to_string(now + 1800) + "$$argon2id$", 0), 0u) << stored;
  EXPECT_TRUE(verify_one_time_token(otp, stored, now));
  EXPECT_TRUE(verify_one_time_token(otp, stored, now + 1799));
  EXPECT_FALSE(verify_one_time_token(otp, stored, now + 1800));  // expired
  EXPECT_FALSE(verify_one_time_token("", stored, now));
  EXPECT_FALSE(verify_one_time_token(otp + "X", stored, now));
  // No pending password, and stored forms that carry no expiry.
  EXPECT_FALSE(verify_one_time_token(otp, "", now));
  EXPECT_FALSE(verify_one_time_token(otp, otp, now));
  EXPECT_FALSE(verify_one_time_token(otp, hash_password(otp), now));
  EXPECT_FALSE(verify_one_time_token(otp, "otp$$" + hash_password(otp), now));
  EXPECT_FALSE(verify_one_time_token(otp, "otp$12x$" + hash_password(otp), now));
}

}  // namespace
}  // namespace gallery
