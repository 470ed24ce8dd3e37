/*
 * Checks the cipher at two levels: as pairs of 32-bit words through the block functions, and as
 * byte buffers through the buffer functions, which keep each half in reversed byte order. Contexts
 * mostly come from two helpers that reset and then key them, one taking counted bytes and the
 * other a C string. Enciphering and deciphering work in place, so expected values are parsed or
 * copied separately. The key tests compare whole contexts instead of ciphertext, so two keys count
 * as equal when they leave identical tables.
 */
#include "base/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace gallery {
namespace {

std::vector<unsigned char> from_hex(const char* hex) {
  std::vector<unsigned char> bytes;
  // hex[i + 1] is read only when hex[i] is not the terminator, so the loop stays inside the
  // string; an odd last digit is dropped.
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    // Each pair becomes one byte, so "4EF9" gives 0x4E and 0xF9. std::stoi throws if a pair does
    // not begin with a hex digit.
    bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  return bytes;
}

// A published block (halves read most significant byte first) as the two words.
void words_of(const char* hex, uint32_t* left, uint32_t* right) {
  // The string must hold at least sixteen digits, since bytes 0 to 7 are read unchecked.
  // "4EF997456198DD78" gives left 0x4EF99745 and right 0x6198DD78. Each high byte is widened to
  // uint32_t before its shift, because shifting a promoted int by 24 could reach the sign bit.
  std::vector<unsigned char> b = from_hex(hex);
  *left = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  *right = uint32_t{b[4]} << 24 | uint32_t{b[5]} << 16 | uint32_t{b[6]} << 8 | b[7];
}

// A published block in this system's byte order: each half's bytes reversed.
std::vector<unsigned char> stored_block(const char* hex) {
  // "4EF997456198DD78" becomes 45 97 F9 4E 78 DD 98 61: the halves keep their places and only the
  // bytes within each are turned round.
  std::vector<unsigned char> b = from_hex(hex);
  return {b[3], b[2], b[1], b[0], b[7], b[6], b[5], b[4]};
}

// The length travels with the bytes, so the key may contain zero bytes, which would end a text key
// early. The check is an EXPECT because an ASSERT can only be used in a function returning void.
Blowfish keyed_with_bytes(const char* key_hex) {
  Blowfish ctx;
  blowfish_reset(&ctx);
  std::vector<unsigned char> key = from_hex(key_hex);
  EXPECT_EQ(blowfish_expand_key_bytes(&ctx, key.data(), key.size()), 0);
  return ctx;
}

// The key ends at its terminator here, so this suits only keys without a zero byte.
Blowfish keyed_with_text(const char* key) {
  Blowfish ctx;
  blowfish_reset(&ctx);
  EXPECT_EQ(blowfish_set_key(&ctx, key), 0);
  return ctx;
}

// Compares every byte of the two objects, so a difference in a single table entry is enough to
// make them unequal.
bool same_tables(const Blowfish& a, const Blowfish& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Each member is sixteen hex digits, that is eight bytes; the key is read as raw bytes, not as
// text.
struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// The classic electronic-codebook vectors of the algorithm's reference set.
const Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, PublishedVectorsOnWords) {
  for (const Vector& v : kEcbVectors) {
    // Every vector runs through the same checks, so the trace is what tells which one failed.
    SCOPED_TRACE(std::string(v.key) + " / " + v.plain);
    Blowfish ctx = keyed_with_bytes(v.key);
    uint32_t left, right, want_left, want_right;
    words_of(v.plain, &left, &right);
    words_of(v.cipher, &want_left, &want_right);
    blowfish_encrypt_block(&ctx, &left, &right);
    EXPECT_EQ(left, want_left);
    EXPECT_EQ(right, want_right);
    // Deciphering starts from the words just enciphered, so it tests the round trip and not the
    // published ciphertext on its own.
    blowfish_decrypt_block(&ctx, &left, &right);
    // left and right have been overwritten twice by now, so the plaintext is parsed again for the
    // comparison.
    uint32_t plain_left, plain_right;
    words_of(v.plain, &plain_left, &plain_right);
    EXPECT_EQ(left, plain_left);
    EXPECT_EQ(right, plain_right);
  }
}

// The stored form reads each half least significant byte first, so the
// published bytes appear with each half reversed.
TEST(Blowfish, PublishedVectorsInStoredByteOrder) {
  for (const Vector& v : kEcbVectors) {
    SCOPED_TRACE(std::string(v.key) + " / " + v.plain);
    Blowfish ctx = keyed_with_bytes(v.key);
    std::vector<unsigned char> block = stored_block(v.plain);
    ASSERT_EQ(blowfish_encrypt_buffer(&ctx, block.data(), block.size()), 0);
    EXPECT_EQ(block, stored_block(v.cipher));
  }
}

// Keys of 1 to 24 bytes (prefixes of one key) over one plaintext; the first
// sixteen contain no zero byte and so also go through the text form.
TEST(Blowfish, VariableKeyLengths) {
  const char* kKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
  const char* kCiphers[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
      "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
      "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
      "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
      "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  std::vector<unsigned char> key = from_hex(kKey);
  // Length n uses the first n key bytes and expects entry n - 1: for n = 3 the key is F0 E1 D2 and
  // the result E9C2B70A1BC65CF3.
  for (size_t n = 1; n <= 24; ++n) {
    SCOPED_TRACE(n);
    Blowfish ctx;
    blowfish_reset(&ctx);
    ASSERT_EQ(blowfish_expand_key_bytes(&ctx, key.data(), n), 0);
    uint32_t left, right, want_left, want_right;
    words_of("FEDCBA9876543210", &left, &right);
    words_of(kCiphers[n - 1], &want_left, &want_right);
    blowfish_encrypt_block(&ctx, &left, &right);
    EXPECT_EQ(left, want_left);
    EXPECT_EQ(right, want_right);
    // Byte 17 is 00, so from n = 17 on the text form would see only the first sixteen bytes. The
    // comparison comes after a block was enciphered, so it also relies on enciphering leaving the
    // context unchanged.
    if (n <= 16) {
      std::string text(reinterpret_cast<const char*>(key.data()), n);
      EXPECT_TRUE(same_tables(keyed_with_text(text.c_str()), ctx));
    }
  }
}

TEST(Blowfish, BufferLengths) {
  Blowfish ctx = keyed_with_text("secret");
  // Twelve bytes are one block and a half. The length must be refused before any work is done, so
  // even the first, complete block has to stay as it was.
  const unsigned char kTwelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  unsigned char twelve[12];
  memcpy(twelve, kTwelve, sizeof twelve);
  EXPECT_EQ(blowfish_encrypt_buffer(&ctx, twelve, sizeof twelve), -1);
  EXPECT_EQ(memcmp(twelve, kTwelve, sizeof twelve), 0);

  // A length of zero succeeds with nothing to do, even with a null pointer.
  EXPECT_EQ(blowfish_encrypt_buffer(&ctx, nullptr, 0), 0);

  // Two equal blocks encipher independently to two equal blocks, each the
  // same as the block enciphered alone.
  unsigned char one[8] = {'p', 'h', 'o', 't', 'o', 's', '!', '?'};
  unsigned char two[16];
  // Both copies are taken before one is enciphered in place; afterwards it would no longer hold
  // the plaintext.
  memcpy(two, one, 8);
  memcpy(two + 8, one, 8);
  ASSERT_EQ(blowfish_encrypt_buffer(&ctx, one, 8), 0);
  ASSERT_EQ(blowfish_encrypt_buffer(&ctx, two, 16), 0);
  EXPECT_EQ(memcmp(two, one, 8), 0);
  EXPECT_EQ(memcmp(two + 8, one, 8), 0);
  // Without this check, a cipher that changed nothing would pass the two comparisons above.
  EXPECT_NE(memcmp(one, "photos!?", 8), 0);
}

// Deciphering a buffer equals deciphering its blocks one by one, for block
// counts that fill the cipher's pairs of blocks and ones that leave one over.
TEST(Blowfish, DecryptBufferUndoesEveryBlock) {
  Blowfish ctx = keyed_with_text("secret");
  for (size_t blocks : {0u, 1u, 2u, 3u, 8u, 13u}) {
    SCOPED_TRACE(blocks);
    std::vector<unsigned char> plain(blocks * 8);
    // The values run 5, 42, 79 and so on. As 37 is odd, the low byte repeats only after 256 steps,
    // and the longest buffer has 104 bytes, so no two blocks are alike and a swapped or repeated
    // block shows.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 37 + 5);
    std::vector<unsigned char> one_by_one = plain;
    // This builds the reference result: each half is loaded, the block deciphered, and both halves
    // stored back where they came from.
    for (size_t at = 0; at < one_by_one.size(); at += 8) {
      uint32_t left = blowfish_load_half(&one_by_one[at]);
      uint32_t right = blowfish_load_half(&one_by_one[at + 4]);
      blowfish_decrypt_block(&ctx, &left, &right);
      blowfish_store_half(left, &one_by_one[at]);
      blowfish_store_half(right, &one_by_one[at + 4]);
    }
    // The pattern is treated as ciphertext, which works because any eight bytes form a valid
    // block. Enciphering the result must therefore restore the pattern.
    std::vector<unsigned char> buffer = plain;
    ASSERT_EQ(blowfish_decrypt_buffer(&ctx, buffer.data(), buffer.size()), 0);
    EXPECT_EQ(buffer, one_by_one);
    ASSERT_EQ(blowfish_encrypt_buffer(&ctx, buffer.data(), buffer.size()), 0);
    EXPECT_EQ(buffer, plain);
  }
  unsigned char twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(blowfish_decrypt_buffer(&ctx, twelve, sizeof twelve), -1);
  EXPECT_EQ(twelve[0], 1);
  EXPECT_EQ(twelve[11], 12);
}

TEST(Blowfish, KeyBytesCycleAndStopAt72) {
  // The key bytes are repeated until the key schedule is filled, so "abc" and "abcabc" supply the
  // same sequence. The schedule takes 18 words of four bytes, which gives the limit of 72.
  EXPECT_TRUE(same_tables(keyed_with_text("abc"), keyed_with_text("abcabc")));
  EXPECT_FALSE(same_tables(keyed_with_text("abc"), keyed_with_text("abd")));

  std::string long_key(72, 'k');
  for (size_t i = 0; i < long_key.size(); ++i) long_key[i] = static_cast<char>('A' + i % 26);
  EXPECT_TRUE(same_tables(keyed_with_text(long_key.c_str()),
                          keyed_with_text((long_key + "tail one").c_str())));
  // These keys are 73 bytes long and differ only in the last, which lies past the limit.
  EXPECT_TRUE(same_tables(keyed_with_text((long_key + "X").c_str()),
                          keyed_with_text((long_key + "Y").c_str())));
  // The 72nd byte still counts.
  std::string changed_last = long_key;
  // Index 71 holds 'T', since 71 % 26 is 19; '#' appears nowhere in the pattern, so the key surely
  // changes.
  changed_last[71] = '#';
  EXPECT_FALSE(
      same_tables(keyed_with_text(long_key.c_str()), keyed_with_text(changed_last.c_str())));
}

TEST(Blowfish, EmptyOrNullKeyKeepsPreviousKey) {
  Blowfish keyed = keyed_with_text("previous");
  // The copy is keyed identically, and the untouched original serves as the snapshot to compare
  // with after each refused call.
  Blowfish ctx = keyed;
  // The refusal must come before the tables are reset; otherwise the call would return -1 and
  // still lose the previous key.
  EXPECT_EQ(blowfish_set_key(&ctx, ""), -1);
  EXPECT_TRUE(same_tables(ctx, keyed));
  EXPECT_EQ(blowfish_set_key(&ctx, nullptr), -1);
  EXPECT_TRUE(same_tables(ctx, keyed));
  EXPECT_EQ(blowfish_expand_key(&ctx, ""), -1);
  EXPECT_TRUE(same_tables(ctx, keyed));
}

TEST(Blowfish, SetKeyReplacesEarlierKeyAndResetForgetsIt) {
  Blowfish fresh;
  blowfish_reset(&fresh);
  Blowfish ctx = keyed_with_text("first key");
  // No reset is made here by the caller, so blowfish_set_key has to start from the initial tables
  // itself; mixing into those of "first key" would give a different result.
  ASSERT_EQ(blowfish_set_key(&ctx, "second"), 0);
  EXPECT_TRUE(same_tables(ctx, keyed_with_text("second")));
  blowfish_reset(&ctx);
  EXPECT_TRUE(same_tables(ctx, fresh));
}

}  // namespace
}  // namespace gallery
