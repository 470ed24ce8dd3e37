/*
 * Checks the MD5 function by comparing its digests, as lowercase hex text, with known answers, and
 * by letting the digest overwrite its own input.
 */
#include "storage/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace gallery {
namespace {

std::string hex_md5(const std::string& text) {
  uint8_t digest[16];
  md5(text.data(), text.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    // High nibble first: 0xd4 gives index 13, 'd', then index 4, '4'.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The suite of RFC 1321, A.5, and lengths around the block and padding
// boundaries (55/56 bytes need one or two final blocks, 64 a block of its own)
// and over many blocks.
TEST(Md5, KnownAnswers) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
      {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
      {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
      {std::string(1000, 'x'), "398533d48111e9f664b1f64cb10c4b63"},
  };
  // The left side is a std::string, so the digests compare by content, not by pointer. The length
  // printed on failure tells the runs of 'x' apart.
  for (const auto& c : cases) EXPECT_EQ(hex_md5(c.input), c.digest) << c.input.size();
}

TEST(Md5, OutputMayBeTheInput) {
  // Only three bytes are hashed, but the array needs 16 to hold the digest written over them.
  uint8_t bytes[16] = {'a', 'b', 'c'};
  uint8_t expected[16];
  // Must come before the in-place call, which destroys the message.
  md5(bytes, 3, expected);
  md5(bytes, 3, bytes);
  EXPECT_EQ(std::string(bytes, bytes + 16), std::string(expected, expected + 16));
}

}  // namespace
}  // namespace gallery
