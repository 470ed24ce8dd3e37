/*
 * Checks the setting cipher from outside: texts are enciphered to hex and read back, one result is
 * compared with blocks made directly by Blowfish, and malformed hex has to give an empty string.
 * The platform folders are pointed at a temporary folder before each test body and the override is
 * taken back afterwards, since the key is looked up in keys.ini in the user folder.
 */
#include "site/account/settings_cipher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/blowfish.h"
#include "platform/ini_file.h"
#include "platform/root_folder.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

// A per-user folder of the test's own, so that keys.ini is the test's.
class SettingsCipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    platform::set_folders_for_tests(folder_.path() + "/root", folder_.path() + "/user");
  }
  void TearDown() override { platform::set_folders_for_tests("", ""); }
  void use_key(const char* key) {
    std::filesystem::create_directories(folder_.path() + "/user");
    ASSERT_EQ(
        platform::write_ini_string(folder_.path() + "/user/keys.ini", "keys", "settings", key),
        platform::IniResult::kIniOk);
  }
  gallery_test::TempFolder folder_{"settings_cipher_"};
};

TEST_F(SettingsCipherTest, RoundTripsEveryLengthInWholeBlocks) {
  const std::string text = "p@ss w&rd <16>!!xyz";
  for (size_t n = 1; n <= 17; ++n) {
    std::string plain = text.substr(0, n);
    std::string hex = encipher_setting(plain);
    // A started block counts as a whole one, and 8 bytes make 16 digits: n = 8 gives 16, n = 9
    // gives 32 and n = 17 gives 48.
    EXPECT_EQ(hex.size(), (n + 7) / 8 * 16) << n;
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    EXPECT_EQ(decipher_setting(hex), plain) << n;
  }
  EXPECT_EQ(encipher_setting(""), "");
  EXPECT_EQ(decipher_setting(""), "");
  // Longer than any fixed buffer: nothing is cut.
  std::string long_text(5000, 'a');
  EXPECT_EQ(decipher_setting(encipher_setting(long_text)), long_text);
}

TEST_F(SettingsCipherTest, EachBlockIsBlowfishUnderTheInstallationKey) {
  use_key("Zq81mPx0");
  std::string hex = encipher_setting("abcdefghij");
  ASSERT_EQ(hex.size(), 32u);
  // The same blocks by the cipher itself, little-endian halves, zero padding.
  Blowfish ctx;
  ASSERT_EQ(blowfish_set_key(&ctx, "Zq81mPx0"), 0);
  // The six bytes after the ten letters are zero by initialisation, which supplies the padding of
  // the second block.
  unsigned char block[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  std::string expected;
  for (int at = 0; at < 16; at += 8) {
    uint32_t l = blowfish_load_half(block + at), r = blowfish_load_half(block + at + 4);
    blowfish_encrypt_block(&ctx, &l, &r);
    blowfish_store_half(l, block + at);
    blowfish_store_half(r, block + at + 4);
  }
  char digits[3];
  for (unsigned char b : block) {
    snprintf(digits, sizeof digits, "%02x", b);
    expected += digits;
  }
  EXPECT_EQ(hex, expected);
  // Another installation's key does not read it.
  use_key("Other123");
  // The key has to be looked up anew here: one kept from the encipher call would still yield the
  // plain text.
  EXPECT_NE(decipher_setting(hex), "abcdefghij");
}

TEST_F(SettingsCipherTest, OnlyWholeLowerCaseHexIsDeciphered) {
  std::string hex = encipher_setting("secret");
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // The good text is one block of 16 digits. These are half a block, 18 digits, a wrong last
  // digit, upper case, one and a half blocks, and a wrong start.
  for (const std::string& bad : {hex.substr(0, 8), hex + "00", hex.substr(0, 15) + "g", upper,
                                 std::string(24, '0'), std::string("zz") + hex.substr(2)}) {
    EXPECT_EQ(decipher_setting(bad), "") << bad;
  }
}

}  // namespace
}  // namespace gallery
