#include "base/murmur3.h"

#include <gtest/gtest.h>

#include <string>

namespace gallery {
namespace {

// The published test vectors of MurmurHash3 x86_32: every tail length,
// seeds that are 0, all ones and arbitrary, and bytes above 0x7F (which a
// signed-char implementation gets wrong).
TEST(Murmur3, PublishedVectors) {
  struct Case {
    std::string bytes;
    uint32_t seed;
    uint32_t hash;
  } cases[] = {
      {"", 0, 0},
      {"", 1, 0x514E28B7},
      {"", 0xffffffff, 0x81F16F39},
      {std::string("\0\0\0\0", 4), 0, 0x2362F9DE},
      {std::string("\0\0\0", 3), 0, 0x85F0B427},
      {std::string("\0\0", 2), 0, 0x30F4C306},
      {std::string("\0", 1), 0, 0x514E28B7},
      {"\xff\xff\xff\xff", 0, 0x76293B50},
      {"\x21\x43\x65\x87", 0, 0xF55B516B},
      {"\x21\x43\x65\x87", 0x5082EDEE, 0x2362F9DE},
      {"\x21\x43\x65", 0, 0x7E4A8634},
      {"\x21\x43", 0, 0xA0F7B07A},
      {"\x21", 0, 0x72661CF4},
      {"aaaa", 0x9747b28c, 0x5A97808A},
      {"aaa", 0x9747b28c, 0x283E0130},
      {"aa", 0x9747b28c, 0x5D211726},
      {"a", 0x9747b28c, 0x7FA09EA6},
      {"abcd", 0x9747b28c, 0xF0478627},
      {"abc", 0x9747b28c, 0xC84A62DD},
      {"ab", 0x9747b28c, 0x74875592},
      {"Hello, world!", 0x9747b28c, 0x24884CBA},
      {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x2FA826CD},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(murmur3_32(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.seed), c.hash)
        << testing::PrintToString(c.bytes) << " seed " << c.seed;
  }
}

// Only the given length is read, whatever follows it.
TEST(Murmur3, ReadsExactlyTheLength) {
  const char text[] = "abcdXYZ";
  EXPECT_EQ(murmur3_32(text, 3, 0x9747b28c), 0xC84A62DDu);
  EXPECT_EQ(murmur3_32(text, 4, 0x9747b28c), 0xF0478627u);
}

}  // namespace
}  // namespace gallery
