/*
 * Tests the FileCipher that turns plain files into .krf files and back, on disk and in memory. The
 * fixture puts a key into the shared gallery state, re-keys the cipher from it, and gives each
 * test a temporary folder. Round trips alone would miss an error made the same way in both
 * directions, so the output is also compared with a body enciphered here block by block through
 * Blowfish. Failure tests check the result code, that existing targets or output strings keep
 * their content, and that the folder holds no leftover file. Changing the key in the gallery state
 * does not by itself change the cipher's context, so the order of setting, re-keying, wiping and
 * forgetting matters.
 */
#include "core/file_cipher.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/blowfish.h"
#include "core/gallery_state.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

namespace fs = std::filesystem;

// Repeatable pseudo-random bytes from a 32-bit xorshift generator, one low byte per step. The seed
// must not be 0: the state would start at 0 and stay there, giving only zero bytes. The
// multiplication wraps modulo 2^32, which is harmless here.
std::string pattern(size_t n, unsigned seed = 1) {
  std::string bytes(n, '\0');
  uint32_t x = 2463534242u * seed;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

using gallery_test::read_file;
using gallery_test::write_file;

// The .krf body worked out directly from the format: p zero bytes, then the
// plain bytes, every 8-byte block enciphered on its own.
std::string expected_body(const std::string& plain, const char* key) {
  Blowfish ctx;
  blowfish_reset(&ctx);
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_EQ(blowfish_set_key(&ctx, key), 0);
  // Sizes that are already whole blocks are handled apart, since 8 - 0 would add a full block of
  // zeros. 5 bytes get a pad of 3, 102401 bytes (remainder 1) a pad of 7, and 0 bytes none.
  size_t pad = plain.size() % 8 == 0 ? 0 : 8 - plain.size() % 8;
  std::string body = std::string(pad, '\0') + plain;
  // Enciphers in place, so body holds the cipher bytes afterwards.
  EXPECT_EQ(
      blowfish_encrypt_buffer(&ctx, reinterpret_cast<unsigned char*>(body.data()), body.size()), 0);
  return body;
}

class FileCipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_folder_.path().empty());
    dir_ = temp_folder_.path();
    use_key("first user's key");
  }

  // The gallery state outlives the fixture, so the key is dropped here to keep it from reaching
  // the next test.
  void TearDown() override { gallery_state().forget_file_key(); }

  // Setting the state's key is not enough: a context that is already keyed keeps its old key until
  // it is re-keyed. A failed ASSERT here leaves only this helper, not the calling test.
  void use_key(const char* key) {
    gallery_state().file_key = key;
    ASSERT_EQ(cipher_.rekey_file_cipher(), FileCipherResult::kFileCipherOk);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Names in the test folder, to show that no temporary file stays behind.
  std::set<std::string> folder() const {
    std::set<std::string> names;
    // Lists one level only, so a file left inside a subfolder does not show up here.
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }

  gallery_test::TempFolder temp_folder_{"file_cipher_test."};
  std::string dir_;
  FileCipher cipher_;
};

TEST_F(FileCipherTest, HeaderAndBodyLayout) {
  struct Case {
    size_t size;
    std::string header;
  };
  // The pad count sits in bytes 2 and 3, low byte first. The explicit length 8 keeps the zero
  // bytes, at which a string built from the bare literal would end.
  const Case kCases[] = {
      {0, std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8)},
      {5, std::string("\x01\x00\x03\x00\x00\x00\x00\x00", 8)},
      {8, std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8)},
      {102400, std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8)},
      {102401, std::string("\x01\x00\x07\x00\x00\x00\x00\x00", 8)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    std::string plain = pattern(c.size);
    write_file(path("plain"), plain);
    ASSERT_EQ(cipher_.encrypt_file(path("plain"), path("out.krf")),
              FileCipherResult::kFileCipherOk);
    std::string krf = read_file(path("out.krf"));
    EXPECT_EQ(krf.substr(0, 8), c.header);
    EXPECT_EQ(krf.substr(8), expected_body(plain, "first user's key"));

    std::string in_memory;
    ASSERT_EQ(cipher_.encrypt_bytes(plain, &in_memory), FileCipherResult::kFileCipherOk);
    EXPECT_EQ(in_memory, krf);
  }
  // out.krf is still the one from the last case: 8 header bytes, 102401 plain bytes and a pad of
  // 7, 102416 in all.
  EXPECT_EQ(read_file(path("out.krf")).size(), 8u + 102401 + 7);
  struct stat st;
  ASSERT_EQ(stat(path("out.krf").c_str(), &st), 0);
  // Only the owner may read or write the result.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(folder(), (std::set<std::string>{"out.krf", "plain"}));
}

// Sizes around the block size and the chunk boundaries of both directions:
// the reader's first chunk is the header and 12799 blocks.
TEST_F(FileCipherTest, RoundTripsForEverySize) {
  // With an 8-byte header, a body of 102392 bytes fills the reader's first 102400 bytes exactly.
  // 102393 plain bytes are padded to 102400 and so spill one block into the next chunk. 204792 and
  // 204800 repeat this one chunk later, and 307201 is three writer chunks and one byte.
  const size_t kSizes[] = {0,      1,      7,      8,      9,      15,     16,
                           17,     102392, 102393, 102399, 102400, 102401, 102407,
                           102408, 102409, 204792, 204800, 204807, 204808, 307201};
  for (size_t size : kSizes) {
    SCOPED_TRACE(size);
    // The seed differs by size, so output left over from the previous round could not pass for
    // this one.
    std::string plain = pattern(size, static_cast<unsigned>(size) + 3);
    write_file(path("plain"), plain);
    ASSERT_EQ(cipher_.encrypt_file(path("plain"), path("x.krf")), FileCipherResult::kFileCipherOk);
    ASSERT_EQ(cipher_.decrypt_file(path("x.krf"), path("back")), FileCipherResult::kFileCipherOk);
    EXPECT_EQ(read_file(path("back")), plain);

    std::string krf, back;
    ASSERT_EQ(cipher_.encrypt_bytes(plain, &krf), FileCipherResult::kFileCipherOk);
    EXPECT_EQ(krf, read_file(path("x.krf")));
    ASSERT_EQ(cipher_.decrypt_bytes(krf, &back), FileCipherResult::kFileCipherOk);
    EXPECT_EQ(back, plain);
  }
}

// Any byte range of a .krf deciphers to the same bytes of the plain file,
// whatever the pad and wherever the range starts and ends in its blocks.
TEST_F(FileCipherTest, RangesDecipherOnlyWhatTheyAskFor) {
  for (size_t size : {0u, 1u, 5u, 8u, 13u, 64u, 1001u, 102401u}) {
    SCOPED_TRACE(size);
    std::string plain = pattern(size, static_cast<unsigned>(size) + 11);
    write_file(path("plain"), plain);
    ASSERT_EQ(cipher_.encrypt_file(path("plain"), path("r.krf")), FileCipherResult::kFileCipherOk);
    const uint64_t n = size;
    struct Range {
      uint64_t offset, length;
    };
    // Offsets count plain bytes, so the pad shifts them within the blocks. For n = 13 the pad is
    // 3, and {3, 9} covers body bytes 6 to 14, which touches both blocks.
    const Range ranges[] = {{0, n},     {0, 1},       {1, 7},     {3, 9},      {n / 2, 17},
                            {n - 1, 1}, {n - 1, 100}, {n, 5},     {n + 10, 5}, {0, 0},
                            {7, 1},     {8, 8},       {0, n + 9}, {n / 3, n}};
    for (const Range& r : ranges) {
      // For n = 0 the unsigned n - 1 wraps to the largest 64-bit value and is skipped. {n + 10, 5}
      // still runs, as an offset well past the end.
      if (r.offset > n + 10) continue;  // n - 1 of an empty file
      // The old content must be replaced even when the range turns out empty.
      std::string part = "stale";
      uint64_t total = 0;
      ASSERT_EQ(cipher_.decrypt_file_range(path("r.krf"), r.offset, r.length, &part, &total),
                FileCipherResult::kFileCipherOk)
          << r.offset << "+" << r.length;
      EXPECT_EQ(total, n);
      // substr cuts a length that runs past the end but throws when the offset itself lies beyond
      // it, hence the test of r.offset.
      std::string expected = r.offset < n ? plain.substr(r.offset, r.length) : std::string();
      EXPECT_EQ(part, expected) << r.offset << "+" << r.length;
    }
  }
  // Malformed files and a missing key are refused.
  std::string part;
  uint64_t total = 0;
  // A pad of 9 exceeds the largest possible one, 7. The literal is split because a hex escape
  // takes in every hex digit that follows, so the digits of the body would otherwise join the last
  // \x00.
  write_file(path("bad.krf"), std::string("\x01\x00\x09\x00\x00\x00\x00\x00"
                                          "12345678",
                                          16));
  EXPECT_EQ(cipher_.decrypt_file_range(path("bad.krf"), 0, 4, &part, &total),
            FileCipherResult::kFileCipherBadFormat);
  // The header is valid, but a body of 3 bytes is not a whole block.
  write_file(path("odd.krf"), std::string("\x01\x00\x00\x00\x00\x00\x00\x00"
                                          "123",
                                          11));
  EXPECT_EQ(cipher_.decrypt_file_range(path("odd.krf"), 0, 4, &part, &total),
            FileCipherResult::kFileCipherBadFormat);
  EXPECT_EQ(cipher_.decrypt_file_range(path("none.krf"), 0, 4, &part, &total),
            FileCipherResult::kFileCipherSourceFailed);
  // The cipher's context is still keyed at this point; the missing key in the gallery state is
  // enough for a refusal.
  gallery_state().forget_file_key();
  EXPECT_EQ(cipher_.decrypt_file_range(path("r.krf"), 0, 4, &part, &total),
            FileCipherResult::kFileCipherNoKey);
}

// A range deciphered into the caller's memory: asked for once with the
// length as cut, filled exactly, and nothing is read when it gives none.
TEST_F(FileCipherTest, RangesDecipherIntoTheMemoryGiven) {
  std::string plain = pattern(1005, 3);  // pad 3: ranges straddle the blocks
  write_file(path("plain"), plain);
  ASSERT_EQ(cipher_.encrypt_file(path("plain"), path("r.krf")), FileCipherResult::kFileCipherOk);
  std::vector<size_t> asked;
  std::string memory;
  // Records each request and fills the memory with a marker byte, so bytes left unwritten would
  // show in the comparison. The returned pointer stays valid until the next call reassigns the
  // string.
  auto place = [&](size_t length) {
    asked.push_back(length);
    memory.assign(length, '\x5a');
    return reinterpret_cast<unsigned char*>(memory.data());
  };
  uint64_t total = 0;
  ASSERT_EQ(cipher_.decrypt_file_range(path("r.krf"), 997, 50, place, &total),
            FileCipherResult::kFileCipherOk);
  // Only 1005 - 997 = 8 bytes remain, so the request for 50 is cut to 8. The single element also
  // shows that memory was asked for once.
  EXPECT_EQ(asked, std::vector<size_t>{8});
  EXPECT_EQ(memory, plain.substr(997));
  EXPECT_EQ(total, 1005u);
  // An empty range still asks for memory, with length 0, and succeeds.
  EXPECT_EQ(cipher_.decrypt_file_range(path("r.krf"), 5, 0, place, &total),
            FileCipherResult::kFileCipherOk);
  EXPECT_EQ(asked.back(), 0u);
  EXPECT_EQ(cipher_.decrypt_file_range(
                path("r.krf"), 0, 10, [](size_t) -> unsigned char* { return nullptr; }, &total),
            FileCipherResult::kFileCipherTargetFailed);
}

// Blocks are enciphered independently, with no chaining, so repeated plain blocks stay visible in
// the output. The 16 plain bytes need no pad, which keeps the two equal halves aligned to blocks.
TEST_F(FileCipherTest, EqualBlocksGiveEqualCipherBlocks) {
  std::string krf;
  ASSERT_EQ(cipher_.encrypt_bytes("ABCDEFGHABCDEFGH", &krf), FileCipherResult::kFileCipherOk);
  ASSERT_EQ(krf.size(), 24u);
  EXPECT_EQ(krf.substr(8, 8), krf.substr(16, 8));
  EXPECT_NE(krf.substr(8, 8), "ABCDEFGH");
}

TEST_F(FileCipherTest, EachKeyHasItsOwnCipher) {
  std::string plain = pattern(1000);
  std::string krf_a, krf_b, back;
  ASSERT_EQ(cipher_.encrypt_bytes(plain, &krf_a), FileCipherResult::kFileCipherOk);
  use_key("second user's key");
  ASSERT_EQ(cipher_.encrypt_bytes(plain, &krf_b), FileCipherResult::kFileCipherOk);
  // The headers are equal under both keys, as they depend only on the size, so the bodies alone
  // are compared.
  EXPECT_NE(krf_a.substr(8), krf_b.substr(8));

  // A well-formed file under another key deciphers, to other bytes.
  ASSERT_EQ(cipher_.decrypt_bytes(krf_a, &back), FileCipherResult::kFileCipherOk);
  EXPECT_EQ(back.size(), plain.size());
  EXPECT_NE(back, plain);
  use_key("first user's key");
  ASSERT_EQ(cipher_.decrypt_bytes(krf_a, &back), FileCipherResult::kFileCipherOk);
  EXPECT_EQ(back, plain);
}

// The context keeps its key until it is re-keyed or wiped; after a wipe the
// next operation keys a new context from the current file key.
TEST_F(FileCipherTest, KeyLastsUntilRekeyOrWipe) {
  const std::string plain = pattern(64);
  std::string krf;
  // Changes the key in the state without re-keying. ensure_file_key finds a keyed context and
  // leaves it, so the output below still matches the first key.
  gallery_state().file_key = "another key";
  ASSERT_EQ(cipher_.ensure_file_key(), FileCipherResult::kFileCipherOk);
  ASSERT_EQ(cipher_.encrypt_bytes(plain, &krf), FileCipherResult::kFileCipherOk);
  EXPECT_EQ(krf.substr(8), expected_body(plain, "first user's key"));

  cipher_.wipe_file_cipher();
  ASSERT_EQ(cipher_.encrypt_bytes(plain, &krf), FileCipherResult::kFileCipherOk);
  EXPECT_EQ(krf.substr(8), expected_body(plain, "another key"));
}

TEST_F(FileCipherTest, RefusesWithoutKey) {
  write_file(path("plain"), "private bytes");
  std::string good_krf;
  ASSERT_EQ(cipher_.encrypt_bytes("private bytes", &good_krf), FileCipherResult::kFileCipherOk);
  write_file(path("good.krf"), good_krf);

  // Logged out: the key is forgotten while the context still holds it.
  gallery_state().forget_file_key();
  // The check of the state's key comes before any output, so neither new.krf nor new.jpg may
  // appear.
  EXPECT_EQ(cipher_.encrypt_file(path("plain"), path("new.krf")),
            FileCipherResult::kFileCipherNoKey);
  EXPECT_EQ(cipher_.decrypt_file(path("good.krf"), path("new.jpg")),
            FileCipherResult::kFileCipherNoKey);
  std::string out = "untouched";
  EXPECT_EQ(cipher_.encrypt_bytes("private bytes", &out), FileCipherResult::kFileCipherNoKey);
  EXPECT_EQ(cipher_.decrypt_bytes(good_krf, &out), FileCipherResult::kFileCipherNoKey);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(folder(), (std::set<std::string>{"good.krf", "plain"}));

  // Re-keying with no key drops the earlier key, and still nothing is written.
  EXPECT_EQ(cipher_.rekey_file_cipher(), FileCipherResult::kFileCipherNoKey);
  EXPECT_EQ(cipher_.ensure_file_key(), FileCipherResult::kFileCipherNoKey);
  EXPECT_EQ(cipher_.encrypt_file(path("plain"), path("new.krf")),
            FileCipherResult::kFileCipherNoKey);
  EXPECT_EQ(folder(), (std::set<std::string>{"good.krf", "plain"}));
}

TEST_F(FileCipherTest, UnreadableSourceLeavesTargetAsItWas) {
  write_file(path("photo.krf"), "good output");
  write_file(path("photo.jpg"), "good plain");
  fs::create_directory(path("folder"));
  // A folder exists but cannot be read as a file; it must give the same result as a missing
  // source.
  for (const char* source : {"missing", "folder"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(cipher_.encrypt_file(path(source), path("photo.krf")),
              FileCipherResult::kFileCipherSourceFailed);
    EXPECT_EQ(cipher_.decrypt_file(path(source), path("photo.jpg")),
              FileCipherResult::kFileCipherSourceFailed);
  }
  EXPECT_EQ(read_file(path("photo.krf")), "good output");
  EXPECT_EQ(read_file(path("photo.jpg")), "good plain");
  EXPECT_EQ(folder(), (std::set<std::string>{"folder", "photo.jpg", "photo.krf"}));
}

TEST_F(FileCipherTest, MalformedKrfIsRefused) {
  std::string good;
  ASSERT_EQ(cipher_.encrypt_bytes(pattern(21), &good),
            FileCipherResult::kFileCipherOk);  // pad 3, 32 bytes
  // Takes the bytes by value, so good stays intact for the other cases.
  auto with_pad = [&](std::string krf, unsigned char low, unsigned char high) {
    krf[2] = static_cast<char>(low);
    krf[3] = static_cast<char>(high);
    return krf;
  };
  struct Case {
    const char* what;
    std::string krf;
  };
  // Pad bytes 3 and 1 mean 3 + 256 = 259. The low byte alone would be the correct pad, so this
  // case catches a reader that ignores the high byte. In the last case a pad of 3 with no body
  // would make the plain size negative.
  const Case kCases[] = {
      {"shorter than the header", good.substr(0, 5)},
      {"body not whole blocks", good.substr(0, 13)},
      {"truncated by one byte", good.substr(0, 31)},
      {"pad count 8", with_pad(good, 8, 0)},
      {"pad count above 255", with_pad(good, 3, 1)},
      {"header only with a pad", with_pad(good.substr(0, 8), 3, 0)},
  };
  write_file(path("photo.jpg"), "good plain");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string out = "untouched";
    EXPECT_EQ(cipher_.decrypt_bytes(c.krf, &out), FileCipherResult::kFileCipherBadFormat);
    EXPECT_EQ(out, "untouched");
    write_file(path("bad.krf"), c.krf);
    EXPECT_EQ(cipher_.decrypt_file(path("bad.krf"), path("photo.jpg")),
              FileCipherResult::kFileCipherBadFormat);
    EXPECT_EQ(read_file(path("photo.jpg")), "good plain");
    EXPECT_EQ(folder(), (std::set<std::string>{"bad.krf", "photo.jpg"}));
  }
}

TEST_F(FileCipherTest, UnwritableTargetFails) {
  write_file(path("plain"), pattern(100));
  write_file(path("a file"), "not a folder");
  fs::create_directory(path("existing folder"));
  // A missing parent, a parent that is a file, and a target that is itself a folder.
  for (const char* target : {"no such folder/x.krf", "a file/x.krf", "existing folder"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(cipher_.encrypt_file(path("plain"), path(target)),
              FileCipherResult::kFileCipherTargetFailed);
  }
  EXPECT_EQ(read_file(path("plain")), pattern(100));
  EXPECT_EQ(folder(), (std::set<std::string>{"a file", "existing folder", "plain"}));
  // folder() does not look inside subfolders, so a temporary file left in this one needs its own
  // check.
  EXPECT_TRUE(fs::is_empty(path("existing folder")));
}

TEST_F(FileCipherTest, WidePathsAreCodePoints) {
  write_file(path("caf\xC3\xA9 \xF0\x9F\x98\x80.jpg"), "plain bytes");
  // Widening byte by byte is right only while the temporary folder's path is ASCII.
  const std::wstring dir(dir_.begin(), dir_.end());
  ASSERT_EQ(cipher_.encrypt_file(dir + L"/caf\u00E9 \U0001F600.jpg", dir + L"/\u00E9t\u00E9.krf"),
            FileCipherResult::kFileCipherOk);
  ASSERT_EQ(cipher_.decrypt_file(dir + L"/\u00E9t\u00E9.krf", dir + L"/back"),
            FileCipherResult::kFileCipherOk);
  EXPECT_EQ(read_file(path("back")), "plain bytes");
  // Checks the name on disk byte by byte: U+00E9 must have become the UTF-8 pair C3 A9.
  EXPECT_TRUE(fs::exists(path("\xC3\xA9t\xC3\xA9.krf")));

  const std::wstring lone_surrogate(1, static_cast<wchar_t>(0xD800));
  EXPECT_EQ(cipher_.encrypt_file(dir + L"/back", dir + L"/" + lone_surrogate),
            FileCipherResult::kFileCipherTargetFailed);
}

}  // namespace
}  // namespace gallery
