#include "storage/wipe_secret.h"

#include <gtest/gtest.h>

namespace gallery {
namespace {

TEST(WipeSecret, ZeroesTheBytesInPlaceAndEmptiesTheString) {
  std::string secret = "battery staple";
  const char* bytes = secret.data();  // the buffer stays: clear() keeps the capacity
  const size_t size = secret.size();
  wipe_secret(&secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(secret.data(), bytes);
  for (size_t i = 0; i < size; ++i) EXPECT_EQ(bytes[i], '\0') << i;
  wipe_secret(&secret);  // an empty secret is left as it is
  EXPECT_TRUE(secret.empty());
}

}  // namespace
}  // namespace gallery
