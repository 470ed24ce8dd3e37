// Expected values: the published AES and RC4 vectors, and values computed by
// tests/storage/page_codec_vectors.py (hashlib MD5, its own RC4, plain modular
// arithmetic for the IV generator, AES from the openssl tool).
#include "storage/page_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace gallery {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes from_hex(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string to_hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

std::string to_hex(const Bytes& b) { return to_hex(b.data(), b.size()); }

// A plain page 1 of the given size: the header magic, header bytes 16 to 23
// as the engine writes them, then a fixed pattern.
Bytes plain_page(int size) {
  Bytes page(static_cast<size_t>(size));
  std::memcpy(page.data(), "SQLite format 3", 16);
  const uint8_t fields[8] = {
      static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16), 1, 1, 0, 64, 32, 32};
  std::memcpy(page.data() + 16, fields, 8);
  for (int i = 24; i < size; ++i) page[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
  return page;
}

// ---- AES ----

struct AesVector {
  const char* name;
  int mode;
  int key_code;
  const char* key;
  const char* iv;  // empty: none
  const char* plain;
  const char* cipher;
};

const AesVector kAesVectors[] = {
    // FIPS 197, appendix C.1 to C.3.
    {"fips197_c1", kAesModeEcb, kAesKey16, "000102030405060708090a0b0c0d0e0f", "",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"fips197_c2", kAesModeEcb, kAesKey24, "000102030405060708090a0b0c0d0e0f1011121314151617", "",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"fips197_c3", kAesModeEcb, kAesKey32,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    // SP 800-38A, F.2.1 / F.2.2.
    {"sp800_38a_cbc", kAesModeCbc, kAesKey16, "2b7e151628aed2a6abf7158809cf4f3c",
     "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    // SP 800-38A key and IV, two blocks (its own vector has 16 bits only;
    // these begin with them, 68b3).
    {"cfb1", kAesModeCfb1, kAesKey16, "2b7e151628aed2a6abf7158809cf4f3c",
     "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
     "68b3a264f838f5f8c3101070d1ab4c2e22e7f950383a0b71ade4fad0095cb188"},
};

TEST(AesContext, PublishedVectorsBothWays) {
  for (const AesVector& v : kAesVectors) {
    SCOPED_TRACE(v.name);
    const Bytes key = from_hex(v.key), iv = from_hex(v.iv), plain = from_hex(v.plain);
    const int bits = static_cast<int>(plain.size() * 8);
    const uint8_t* iv_ptr = iv.empty() ? nullptr : iv.data();
    Bytes out(plain.size());

    AesContext enc;
    ASSERT_EQ(aes_init(&enc, v.mode, kAesEncipher, key.data(), v.key_code, iv_ptr),
              AesResult::kAesOk);
    EXPECT_EQ(enc.round_count, 10 + 2 * v.key_code);
    ASSERT_EQ(aes_block_encrypt(&enc, plain.data(), bits, out.data()), bits);
    EXPECT_EQ(to_hex(out), v.cipher);
    // Each call starts again at the initialisation vector.
    ASSERT_EQ(aes_block_encrypt(&enc, plain.data(), bits, out.data()), bits);
    EXPECT_EQ(to_hex(out), v.cipher);

    AesContext dec;
    ASSERT_EQ(aes_init(&dec, v.mode, kAesDecipher, key.data(), v.key_code, iv_ptr),
              AesResult::kAesOk);
    Bytes back = from_hex(v.cipher);
    ASSERT_EQ(aes_block_decrypt(&dec, back.data(), bits, back.data()), bits);  // in place
    EXPECT_EQ(to_hex(back), v.plain);
  }
}

TEST(AesContext, ResultCodes) {
  const Bytes key = from_hex("000102030405060708090a0b0c0d0e0f");
  uint8_t block[48] = {};
  AesContext ctx;
  EXPECT_EQ(aes_block_encrypt(&ctx, block, 128, block), static_cast<int>(AesResult::kAesNotReady));
  EXPECT_EQ(aes_init(&ctx, 3, kAesEncipher, key.data(), kAesKey16, nullptr),
            AesResult::kAesBadMode);
  EXPECT_EQ(aes_init(&ctx, kAesModeCbc, 2, key.data(), kAesKey16, nullptr),
            AesResult::kAesBadDirection);
  EXPECT_EQ(aes_init(&ctx, kAesModeCbc, kAesEncipher, key.data(), 3, nullptr),
            AesResult::kAesBadKeyLength);
  EXPECT_EQ(aes_init(&ctx, kAesModeCbc, kAesEncipher, nullptr, kAesKey16, nullptr),
            AesResult::kAesNoKey);
  EXPECT_EQ(aes_block_encrypt(&ctx, block, 128, block),
            static_cast<int>(AesResult::kAesNotReady));  // a failed init leaves it unready

  ASSERT_EQ(aes_init(&ctx, kAesModeCbc, kAesEncipher, key.data(), kAesKey16, nullptr),
            AesResult::kAesOk);
  EXPECT_EQ(aes_block_decrypt(&ctx, block, 128, block),
            static_cast<int>(AesResult::kAesWrongDirection));
  EXPECT_EQ(aes_block_encrypt(&ctx, nullptr, 128, block), 0);
  EXPECT_EQ(aes_block_encrypt(&ctx, block, 0, block), 0);
  EXPECT_EQ(aes_block_encrypt(&ctx, block, 100, block), 0);    // less than a block
  EXPECT_EQ(aes_block_encrypt(&ctx, block, 300, block), 256);  // whole blocks only

  ASSERT_EQ(aes_init(&ctx, kAesModeEcb, kAesDecipher, key.data(), kAesKey16, nullptr),
            AesResult::kAesOk);
  EXPECT_EQ(aes_block_encrypt(&ctx, block, 128, block),
            static_cast<int>(AesResult::kAesWrongDirection));

  // Cipher feedback deciphers with the forward cipher: allowed on an
  // enciphering context, which then still enciphers.
  const Bytes plain = from_hex(kAesVectors[4].plain), iv = from_hex(kAesVectors[4].iv);
  const Bytes cfb_key = from_hex(kAesVectors[4].key);
  ASSERT_EQ(aes_init(&ctx, kAesModeCfb1, kAesEncipher, cfb_key.data(), kAesKey16, iv.data()),
            AesResult::kAesOk);
  Bytes data = from_hex(kAesVectors[4].cipher);
  ASSERT_EQ(aes_block_decrypt(&ctx, data.data(), 256, data.data()), 256);
  EXPECT_EQ(data, plain);
  ASSERT_EQ(aes_block_encrypt(&ctx, data.data(), 256, data.data()), 256);
  EXPECT_EQ(to_hex(data), kAesVectors[4].cipher);
}

// ---- RC4, key derivation, page key and IV ----

TEST(PageCodec, Rc4KnownAnswers) {
  const struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } kCases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
  };
  for (const auto& c : kCases) {
    const size_t n = std::strlen(c.plain);
    Bytes out(n);
    rc4_crypt(reinterpret_cast<const uint8_t*>(c.key), std::strlen(c.key),
              reinterpret_cast<const uint8_t*>(c.plain), n, out.data());
    EXPECT_EQ(to_hex(out), c.cipher) << c.key;
  }
}

TEST(PageCodec, KeyDerivationKnownAnswers) {
  const struct {
    const char* text;
    const char* key;
  } kCases[] = {
      {"k", "b29605ee0fe09ed1b9c121af84f74e87"},
      {"abcdefgh", "bacf02de2531c432c740b569d1b49be2"},
      {"0123456789abcdefghijklmnopqrstuv", "41a1b4f77a3c16a72593ea387070fd8b"},
      // Only the first 32 bytes count.
      {"0123456789abcdefghijklmnopqrstuvWXYZ", "41a1b4f77a3c16a72593ea387070fd8b"},
  };
  for (const auto& c : kCases) {
    uint8_t key[16];
    ASSERT_EQ(derive_codec_key(c.text, static_cast<int>(std::strlen(c.text)), key), 0);
    EXPECT_EQ(to_hex(key, 16), c.key) << c.text;
  }
}

TEST(PageCodec, PageKeyAndIvKnownAnswers) {
  uint8_t k[16];
  ASSERT_EQ(derive_codec_key("abcdefgh", 8, k), 0);
  const struct {
    uint32_t page;
    const char* key;
  } kKeys[] = {
      {1, "ab00cc9749cf89c48c53c475f559e536"},
      {2, "dbcbd0159f55d9a3038f8979a3c648a6"},
      {262145, "17ea12250f5776049fe34a91d2252651"},
  };
  for (const auto& c : kKeys) {
    uint8_t out[16];
    ASSERT_EQ(make_page_key(k, c.page, out), 0);
    EXPECT_EQ(to_hex(out, 16), c.key) << c.page;
  }
  const struct {
    uint32_t page;
    const char* iv;
  } kIvs[] = {
      {0, "055a673593892ddf3ab3b3c621c34802"},
      {1, "20d7420f9c37a35dca6fe92a1c6999a9"},
      {2, "b2547aac5270eef583e1d267a725d988"},
      {262145, "494174c0eed6db5976d7add73cc3e719"},
      {2147483000, "f51188f1ad1546ccd31bbccdc6b85c9c"},  // large products need Schrage's split
  };
  for (const auto& c : kIvs) {
    uint8_t out[16];
    ASSERT_EQ(make_page_iv(c.page, out), 0);
    EXPECT_EQ(to_hex(out, 16), c.iv) << c.page;
  }
}

TEST(PageCodec, LockBytePage) {
  const struct {
    uint32_t page_size;
    uint32_t page;
  } kCases[] = {{512, 2097153}, {1024, 1048577}, {4096, 262145}, {65536, 16385}};
  for (const auto& c : kCases) EXPECT_EQ(lock_byte_page(c.page_size), c.page) << c.page_size;
}

// ---- whole pages ----

// clang-format off
constexpr char kStoredPage1[] =
    "45b5c16c7c6a6e23df1bf46302e0779c02000101004020206aa987cbf58f0a2489a5fd45355d02f6b00518c6ecdae91c"
    "07ac0bb850222b419014eb783a87d33b9d65ea36d4c041ca2bc4222324fde8c8c23c626628bfb5f6abdd13d97523c72a"
    "155af53c28e3eca927779de0b446a8a5e566fb4c4b0515e439053de804f5b044ab42e70670fcefd474aebcc8dc0dbf7a"
    "67c0246e732c307dfea28713671e90c2cde8eb707a6cf57bd04b5d058eac6db9049b5e431b3dae8e5d6f03d6d1d097a5"
    "2fdb83a0772de48f55fd9830d8ff61ee71d5c8c8c2a1dbac4fe0dc9fd354fb259d085bda5f4ce99422c1a5e3ad257dda"
    "b076e4fb727b54a2249192b6d92c1a01478345797df95361bee467fd39b30e1b60aff046194d058b7b92582f2473e90f"
    "6e6e6cf21be0c03fea6fadf4557c4e7e179d5f8fcc9600d6687c440f3e89941e093720b230a8c5e0a29891ddfbd1ad64"
    "7983a056c40121d820bf4364fb0d913495e87e40240bde882b8afa4f3a0beadfab5584ae0303752f9881f033f81f55c6"
    "e579bc878f0078cc4981741a0db0dbc919b9a9504504c374b02c6a880c79f455346345098084e2a4503a754b9a9be2db"
    "581716a7b03202c3590406753b725af3c11efdb113e5f5c144a087d6becdbe5fdffdf09ebd8e22c9acbfd9259e006796"
    "88bcafc70258999ee8a6c9d488f26930616fb7e2203ddb915e04d57b55990cd9";

constexpr char kStoredPage2[] =
    "ef83fdbe79f99fa5563aa8b673e92d2aeeedd3c4c1d7e41461e5c505e143bb716c3ae33535bb4b470fc7e81b835b5071"
    "86760ca085d067746eae25f4ed6acd255908ea578f82d3a15c1ec4d9d632ee518cd3a0005446679bd9b2fac2d70b417b"
    "11577d5aac358c9d17800cd4b6ac46382c6595c945138e6f3e9a0d06cb5fc447d0b38b96ba44bd3f5c125bfb6ff620a7"
    "df9b6e30152ff3bc1a15fbac298aa51fdeaba416281069984a70d4abde8a61f09718ae66e7390e9e2817bca9625b47a7"
    "3e7aef5ec0b414ad2b4035c5160d4b9f7e235176a871635acb3cb2ccc5ffeaad110dd43bf4e6b50c0b6809f44e57a844"
    "9dcadb9c6658c94329aac51a487b6fabbcafa4bba0ed28673a3adc5ed5a68b89095b2271c18c2ae76b5f341e3442a4fb"
    "08f976d3bc4c5f1861e2434bc7630cb80cd61bf40595d447a0611a7fb2549ab862904fb74f928c1a190ae6dfb218abb1"
    "8a1d5bd757a665cb2b7ac174e50c72c0352f03b033459cea176508d5c4b8fd2ba5d5122d05e0405c1b894ac727e21dd8"
    "44a6987dc5aace17570bbdac4ab7c9570420a518c116db768804bd1c4dceb45aaabb0be558b65604dbc99c7725383e7b"
    "4e87d5268ae72ad9d94087cde1b2e7e06ac69ae9566052b3f2a77ddb8593168303abd449bbc3e94ff0337567753e9985"
    "2933c6664597fc9293a59b468f6232d2ffa25d0fa7f8e1c7d684a16decb0c2ce";
// clang-format on

// A codec keyed like a database opened with the key text.
class KeyedCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    codec_ = codec_new();
    ASSERT_NE(codec_, nullptr);
    key("abcdefgh");
  }
  void TearDown() override { codec_free(codec_); }

  void key(const char* text) {
    ASSERT_EQ(derive_codec_key(text, static_cast<int>(std::strlen(text)), codec_->read_key), 0);
    copy_codec_key(codec_, 1);
    codec_->active = codec_->has_read_key = codec_->has_write_key = 1;
  }

  PageCodec* codec_ = nullptr;
};

TEST_F(KeyedCodec, StoredPagesKnownAnswers) {
  const Bytes plain = plain_page(512);
  Bytes page1 = plain, page2 = plain;
  ASSERT_EQ(encrypt_page(codec_, 1, page1.data(), 512, 1), AesResult::kAesOk);
  EXPECT_EQ(to_hex(page1), kStoredPage1);
  // Page 1 keeps its header fields 16 to 23 plain and no magic text.
  EXPECT_EQ(0, std::memcmp(page1.data() + 16, plain.data() + 16, 8));
  EXPECT_NE(0, std::memcmp(page1.data(), "SQLite format 3", 15));
  ASSERT_EQ(encrypt_page(codec_, 2, page2.data(), 512, 1), AesResult::kAesOk);
  EXPECT_EQ(to_hex(page2), kStoredPage2);

  ASSERT_EQ(decrypt_page(codec_, 1, page1.data(), 512), AesResult::kAesOk);
  EXPECT_EQ(page1, plain);
  ASSERT_EQ(decrypt_page(codec_, 2, page2.data(), 512), AesResult::kAesOk);
  EXPECT_EQ(page2, plain);
}

TEST_F(KeyedCodec, SameContentDiffersByPage) {
  Bytes page2(4096, 0x5a), page3(4096, 0x5a);
  ASSERT_EQ(encrypt_page(codec_, 2, page2.data(), 4096, 1), AesResult::kAesOk);
  ASSERT_EQ(encrypt_page(codec_, 3, page3.data(), 4096, 1), AesResult::kAesOk);
  EXPECT_NE(page2, page3);
  EXPECT_NE(0, std::memcmp(page2.data(), page2.data() + 16, 16));  // chained, not block by block
}

TEST_F(KeyedCodec, WrongKeyLeavesStoredMagic) {
  const Bytes plain = plain_page(4096);
  Bytes page = plain;
  ASSERT_EQ(encrypt_page(codec_, 1, page.data(), 4096, 1), AesResult::kAesOk);
  const Bytes stored = page;
  key("abcdefgi");
  ASSERT_EQ(decrypt_page(codec_, 1, page.data(), 4096), AesResult::kAesOk);
  EXPECT_EQ(0, std::memcmp(page.data(), stored.data(), 16));
  EXPECT_NE(page, plain);
}

TEST_F(KeyedCodec, Page1NotInStoredFormIsDecipheredWhole) {
  // A page 1 whose header fields fail the test (here the leaf fraction) was
  // enciphered as one run, like any other page.
  Bytes plain = plain_page(1024);
  plain[23] = 33;
  Bytes page = plain;
  ASSERT_EQ(cipher_page_region(codec_, 1, 1, codec_->read_key, page.data(), 1024, page.data()),
            AesResult::kAesOk);
  ASSERT_EQ(decrypt_page(codec_, 1, page.data(), 1024), AesResult::kAesOk);
  EXPECT_EQ(page, plain);
}

TEST_F(KeyedCodec, PageCallbackModes) {
  const Bytes plain = plain_page(512);
  Bytes page = plain;

  // Writes: an enciphered copy in the page buffer, the engine's page intact.
  void* out = codec_page_callback(codec_, page.data(), 1, kCodecWritePage, 512);
  ASSERT_EQ(out, codec_->page_buffer + kPageBufferOffset);
  EXPECT_EQ(page, plain);
  EXPECT_EQ(to_hex(static_cast<uint8_t*>(out), 512), kStoredPage1);

  // During a rekey the journal gets the old (read) key, the file the new one.
  ASSERT_EQ(set_codec_write_key(codec_, "another!", 8), 0);
  Bytes journal(
      static_cast<uint8_t*>(codec_page_callback(codec_, page.data(), 1, kCodecWriteJournal, 512)),
      static_cast<uint8_t*>(codec_->page_buffer + kPageBufferOffset) + 512);
  EXPECT_EQ(to_hex(journal), kStoredPage1);
  const uint8_t* file =
      static_cast<uint8_t*>(codec_page_callback(codec_, page.data(), 1, kCodecWritePage, 512));
  EXPECT_NE(to_hex(file, 512), kStoredPage1);

  // Reads decipher in place with the read key.
  Bytes stored = from_hex(kStoredPage1);
  EXPECT_EQ(codec_page_callback(codec_, stored.data(), 1, kCodecLoadPage, 512), stored.data());
  EXPECT_EQ(stored, plain);

  // No key for the move, or an inactive codec: the page passes unchanged.
  codec_->has_write_key = 0;
  EXPECT_EQ(codec_page_callback(codec_, page.data(), 1, kCodecWritePage, 512), page.data());
  codec_->active = 0;
  Bytes cipher = from_hex(kStoredPage1);
  EXPECT_EQ(codec_page_callback(codec_, cipher.data(), 1, kCodecLoadPage, 512), cipher.data());
  EXPECT_EQ(to_hex(cipher), kStoredPage1);
  EXPECT_EQ(codec_page_callback(nullptr, cipher.data(), 1, kCodecLoadPage, 512), cipher.data());
}

// ---- page key cache ----

// One CBC run with a page key and IV derived afresh, outside any codec.
Bytes fresh_cipher(const uint8_t key[16], uint32_t page, Bytes data, bool encipher) {
  uint8_t page_key[16], iv[16];
  EXPECT_EQ(make_page_key(key, page, page_key), 0);
  EXPECT_EQ(make_page_iv(page, iv), 0);
  AesContext aes;
  EXPECT_EQ(
      aes_init(&aes, kAesModeCbc, encipher ? kAesEncipher : kAesDecipher, page_key, kAesKey16, iv),
      AesResult::kAesOk);
  const int bits = static_cast<int>(data.size()) * 8;
  EXPECT_EQ(encipher ? aes_block_encrypt(&aes, data.data(), bits, data.data())
                     : aes_block_decrypt(&aes, data.data(), bits, data.data()),
            bits);
  return data;
}

void expect_fresh_page_key(PageCodec* codec, const uint8_t key[16], uint32_t page) {
  uint8_t cached_key[16], cached_iv[16], key_fresh[16], iv_fresh[16];
  ASSERT_EQ(codec_page_key(codec, key, page, cached_key, cached_iv), 0);
  ASSERT_EQ(make_page_key(key, page, key_fresh), 0);
  ASSERT_EQ(make_page_iv(page, iv_fresh), 0);
  EXPECT_EQ(to_hex(cached_key, 16), to_hex(key_fresh, 16)) << "page " << page;
  EXPECT_EQ(to_hex(cached_iv, 16), to_hex(iv_fresh, 16)) << "page " << page;
}

bool cache_is_wiped(const PageCodec* codec) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(codec->key_cache->entry);
  for (size_t i = 0; i < sizeof(codec->key_cache->entry); ++i)
    if (bytes[i] != 0) return false;
  return true;
}

TEST_F(KeyedCodec, CachedPageKeysFollowTheReadKey) {
  // The two ways the read key changes: a rekey's copy of the new key, and a
  // new key derived straight into read_key (as keying an open file does).
  const struct {
    const char* name;
    bool by_rekey;
  } cases[] = {{"rekey", true}, {"direct", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    key("abcdefgh");
    uint8_t first_key[16];
    std::memcpy(first_key, codec_->read_key, 16);
    Bytes plain(4096);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 13 + 1);
    const uint32_t page = 7;

    // Read under the first key, which fills the cache.
    Bytes stored = fresh_cipher(first_key, page, plain, true);
    Bytes read = stored;
    ASSERT_EQ(decrypt_page(codec_, page, read.data(), 4096), AesResult::kAesOk);
    EXPECT_EQ(read, plain);

    uint8_t new_key[16];
    ASSERT_EQ(derive_codec_key("newkey!!", 8, new_key), 0);
    if (c.by_rekey) {
      ASSERT_EQ(set_codec_write_key(codec_, "newkey!!", 8), 0);
      // While the rekey runs, pages under the new key are derived afresh and
      // leave the cache (of the old key) alone.
      Bytes rewritten = plain;
      ASSERT_EQ(encrypt_page(codec_, page, rewritten.data(), 4096, 1), AesResult::kAesOk);
      EXPECT_EQ(rewritten, fresh_cipher(new_key, page, plain, true));
      expect_fresh_page_key(codec_, first_key, page);
      copy_codec_key(codec_, 0);
      EXPECT_TRUE(cache_is_wiped(codec_));
    } else {
      key("newkey!!");
    }

    // The same page read again under the new key: the new plaintext, not
    // the one a stale cache entry would give.
    stored = fresh_cipher(new_key, page, plain, true);
    read = stored;
    ASSERT_EQ(decrypt_page(codec_, page, read.data(), 4096), AesResult::kAesOk);
    EXPECT_EQ(read, plain);
    expect_fresh_page_key(codec_, new_key, page);
    EXPECT_EQ(0, std::memcmp(codec_->key_cache->base_key, new_key, 16));
  }
}

TEST_F(KeyedCodec, CacheSlotsAreReusedNotGrown) {
  // Pages that share a slot, asked for in turn, each get their own key; the
  // cache is one fixed table, so a slot holds the last of them.
  const uint32_t slots = kPageKeyCacheSlots;
  const uint32_t pages[] = {5, 5 + slots, 5 + 2 * slots, 5,
                            2147483000u - (2147483000u % slots) + 5};
  for (int round = 0; round < 2; ++round)
    for (uint32_t page : pages) expect_fresh_page_key(codec_, codec_->read_key, page);
  EXPECT_EQ(codec_->key_cache->entry[5].page, pages[4]);

  for (uint32_t page = 1; page <= 3 * slots; ++page) {
    uint8_t k[16], iv[16];
    ASSERT_EQ(codec_page_key(codec_, codec_->read_key, page, k, iv), 0);
  }
  for (uint32_t i = 1; i < slots; ++i) ASSERT_EQ(codec_->key_cache->entry[i].page, 2 * slots + i);
  EXPECT_EQ(codec_->key_cache->entry[0].page, 3 * slots);
  expect_fresh_page_key(codec_, codec_->read_key, 9);  // evicted earlier, derived again
}

}  // namespace
}  // namespace gallery
