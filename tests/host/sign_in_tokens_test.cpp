/*
 * Mints two 64-character tokens and redeems them in reverse order, so spending one is seen to
 * leave the other usable.
 */
#include "sign_in_tokens.h"

#include <gtest/gtest.h>

namespace gallery::host {
namespace {

TEST(SignInTokens, EachTokenSignsInOnce) {
  SignInTokens tokens;
  std::string a = tokens.mint(), b = tokens.mint();
  ASSERT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_FALSE(tokens.redeem(std::string(64, '0')));
  EXPECT_FALSE(tokens.redeem(""));
  // A prefix must fail without spending the token, which is redeemed below.
  EXPECT_FALSE(tokens.redeem(a.substr(0, 63)));
  EXPECT_TRUE(tokens.redeem(b));
  EXPECT_FALSE(tokens.redeem(b));  // spent
  EXPECT_TRUE(tokens.redeem(a));   // the other one still good once
  EXPECT_FALSE(tokens.redeem(a));
}

}  // namespace
}  // namespace gallery::host
