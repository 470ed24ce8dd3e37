#include "site/zip/zip_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/zip_reader.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;
using gallery::kZipCopyBufferSize;

class ZipArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    archive_ = dir_ + "/out.zip";
  }
  gallery_test::TempFolder temp_{"zip-archive-test-"};

  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A file of `size` bytes that takes no space (for the Zip64 limits).
  std::string sparse(const std::string& name, off_t size) {
    std::string path = dir_ + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    return path;
  }

  static std::string random_bytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    return bytes;
  }

  static void set_mtime(const std::string& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  std::string dir_;
  std::string archive_;
};

// Sizes around the copy buffer: empty, one byte, exactly one block (read in
// full, then a read of 0 at the end), one block and a byte, several blocks.
TEST_F(ZipArchiveTest, EntriesHoldTheSourcesBytes) {
  struct Source {
    std::string entry;
    std::string bytes;
  };
  const std::vector<Source> sources = {
      {"2020/empty.jpg", ""},
      {"2020/one.jpg", "x"},
      {"2020/block.jpg", random_bytes(kZipCopyBufferSize, 1)},
      {"2020/block1.jpg", random_bytes(kZipCopyBufferSize + 1, 2)},
      {"2021/sub/many.mp4", random_bytes(3 * kZipCopyBufferSize + 17, 3)},
      {"2021/text.png", std::string(500000, 'a')},
  };
  zipFile zip = gallery::zip_create(archive_);
  ASSERT_NE(zip, nullptr);
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string path = write("src/" + std::to_string(i), sources[i].bytes);
    EXPECT_EQ(gallery::zip_add_file(zip, path, sources[i].entry), 0) << sources[i].entry;
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

  std::vector<ZipEntry> entries;
  ASSERT_TRUE(read_zip_entries(archive_, &entries));
  ASSERT_EQ(entries.size(), sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(entries[i].name, sources[i].entry);
    EXPECT_EQ(entries[i].method, Z_DEFLATED) << entries[i].name;
    EXPECT_EQ(entries[i].size, sources[i].bytes.size()) << entries[i].name;
    EXPECT_TRUE(entries[i].bytes == sources[i].bytes) << entries[i].name;
    EXPECT_TRUE(entries[i].crc_ok) << entries[i].name;
  }
  EXPECT_EQ(unzip_test(archive_), 0) << "unzip -tq " << archive_;
}

// An entry deflated ahead of its turn is written byte for byte as the direct
// add writes it (text flag included), for plain and enciphered sources of
// every size around the copy buffer; a source above the size limit is left
// to the direct add.
TEST_F(ZipArchiveTest, DeflatedAheadEqualsTheDirectAdd) {
  ScopedTimeZone zone("UTC");
  gallery::GalleryState& state = gallery::gallery_state();
  state.file_key = "zip-key";
  ASSERT_EQ(gallery::file_cipher().rekey_file_cipher(), gallery::FileCipherResult::kFileCipherOk);
  const std::vector<std::string> contents = {
      "", "x", random_bytes(kZipCopyBufferSize, 4), random_bytes(kZipCopyBufferSize + 9, 5),
      std::string(3 * kZipCopyBufferSize + 5, 'a') + random_bytes(70000, 6)};
  std::vector<gallery::ZipSource> sources;
  for (size_t i = 0; i < contents.size(); ++i) {
    const std::string plain = write("src/" + std::to_string(i), contents[i]);
    set_mtime(plain, 1592222400 + static_cast<time_t>(i) * 2);
    sources.push_back({plain, false});
    ASSERT_EQ(gallery::file_cipher().encrypt_file(plain, plain + ".krf"),
              gallery::FileCipherResult::kFileCipherOk);
    set_mtime(plain + ".krf", 1592222400);
    sources.push_back({plain + ".krf", true});
  }
  auto build = [&](const std::string& path, bool ahead) {
    zipFile zip = gallery::zip_create(path);
    ASSERT_NE(zip, nullptr);
    for (size_t i = 0; i < sources.size(); ++i) {
      const std::string name = "e/" + std::to_string(i) + ".jpg";
      if (!ahead) {
        EXPECT_EQ(gallery::zip_add_source(zip, sources[i], name), 0) << i;
        continue;
      }
      gallery::DeflatedEntry entry;
      ASSERT_EQ(gallery::zip_deflate_source(sources[i], UINT64_MAX, nullptr, &entry), 0) << i;
      EXPECT_EQ(gallery::zip_add_deflated(zip, entry, name), 0) << i;
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  };
  build(dir_ + "/direct.zip", false);
  build(dir_ + "/ahead.zip", true);
  EXPECT_TRUE(file_bytes(dir_ + "/direct.zip") == file_bytes(dir_ + "/ahead.zip"));
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(read_zip_entries(dir_ + "/ahead.zip", &entries));
  ASSERT_EQ(entries.size(), sources.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_TRUE(entries[i].bytes == contents[i / 2]) << i;
    EXPECT_TRUE(entries[i].crc_ok) << i;
  }
  // The .krf form carries its own time.
  EXPECT_EQ(entries[1].dos_date, entries[3].dos_date);

  gallery::DeflatedEntry untouched;
  EXPECT_EQ(gallery::zip_deflate_source(sources[4], kZipCopyBufferSize - 1, nullptr, &untouched),
            gallery::kZipSourceTooLarge);
  EXPECT_EQ(
      gallery::zip_deflate_source({dir_ + "/missing.jpg", false}, UINT64_MAX, nullptr, &untouched),
      ZIP_ERRNO);
  EXPECT_EQ(gallery::zip_deflate_source({sources[0].path, true}, UINT64_MAX, nullptr, &untouched),
            ZIP_ERRNO);  // a plain file is no .krf
  std::atomic<bool> stop{true};
  EXPECT_EQ(gallery::zip_deflate_source(sources[4], UINT64_MAX, &stop, &untouched),
            gallery::kZipStopped);
  state.forget_file_key();
  gallery::file_cipher().wipe_file_cipher();
}

// A source that is missing, or that exists but cannot be opened (a socket),
// returns -1 and leaves no entry behind, not even an empty one.
TEST_F(ZipArchiveTest, UnreadableSourcesAddNoEntry) {
  std::string socket_path = dir_ + "/socket.jpg";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string good = write("good.jpg", "content");

  zipFile zip = gallery::zip_create(archive_);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(gallery::zip_add_file(zip, dir_ + "/missing.jpg", "a/missing.jpg"), ZIP_ERRNO);
  EXPECT_EQ(gallery::zip_add_file(zip, socket_path, "a/socket.jpg"), ZIP_ERRNO);
  EXPECT_EQ(gallery::zip_add_file(zip, good, "a/good.jpg"), 0);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  close(fd);
  EXPECT_EQ(zip_entry_names(archive_), std::vector<std::string>{"a/good.jpg"});
}

// Names that are not ASCII carry the UTF-8 flag (bit 11), so that unzip
// programs read them as UTF-8; ASCII names carry no flag.
TEST_F(ZipArchiveTest, Utf8NamesCarryTheUtf8Flag) {
  std::string source = write("a.jpg", "abc");
  zipFile zip = gallery::zip_create(archive_);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(gallery::zip_add_file(zip, source, "2020/plain.jpg"), 0);
  ASSERT_EQ(gallery::zip_add_file(zip, source, "2020/Straße.jpg"), 0);
  ASSERT_EQ(gallery::zip_add_file(zip, source, "\xe5\x8c\x97\xe4\xba\xac/\xe5\xa1\x94.jpg"), 0);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(read_zip_entries(archive_, &entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].flag & 0x800, 0u);
  EXPECT_EQ(entries[1].name, "2020/Straße.jpg");
  EXPECT_EQ(entries[1].flag & 0x800, 0x800u);
  EXPECT_EQ(entries[2].flag & 0x800, 0x800u);
}

// Creating where an archive already exists replaces it, and the new file is
// readable by its owner only.
TEST_F(ZipArchiveTest, CreateReplacesAnOldArchiveOwnerOnly) {
  write("out.zip", "an old archive that is not even a zip");
  ASSERT_EQ(chmod(archive_.c_str(), 0644), 0);
  std::string source = write("a.jpg", "abc");
  zipFile zip = gallery::zip_create(archive_);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(gallery::zip_add_file(zip, source, "x/a.jpg"), 0);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  EXPECT_EQ(zip_entry_names(archive_), std::vector<std::string>{"x/a.jpg"});
  struct stat st;
  ASSERT_EQ(stat(archive_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(gallery::zip_create(dir_ + "/no/such/folder/out.zip"), nullptr);
}

// The entry's stamp is the local last-write time, seconds rounded down to
// even; times outside the DOS range are clamped to its ends.
TEST_F(ZipArchiveTest, FileTimeIsLocalDosTimeClamped) {
  ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    time_t mtime;
    uint32_t word;
  };
  auto dos = [](int y, int mo, int d, int h, int mi, int s) {
    return static_cast<uint32_t>(((y - 1980) << 9 | mo << 5 | d) << 16 |
                                 (h << 11 | mi << 5 | s / 2));
  };
  const Case cases[] = {
      {1592222400, dos(2020, 6, 15, 14, 0, 0)},     // 12:00 UTC, summer time
      {1592222401, dos(2020, 6, 15, 14, 0, 0)},     // odd second
      {1577836799, dos(2020, 1, 1, 0, 59, 58)},     // 23:59:59 UTC, winter time
      {315532800, dos(1980, 1, 1, 1, 0, 0)},        // 1980-01-01 00:00 UTC
      {0, dos(1980, 1, 1, 0, 0, 0)},                // 1970: clamped
      {-86400 * 365, dos(1980, 1, 1, 0, 0, 0)},     // 1969
      {4354819200, dos(2107, 12, 31, 23, 59, 58)},  // 2108: clamped
  };
  std::string path = write("t.jpg", "x");
  for (const Case& c : cases) {
    set_mtime(path, c.mtime);
    uint32_t word = 7;
    EXPECT_EQ(gallery::zip_file_time(path, &word), 1) << c.mtime;
    EXPECT_EQ(word, c.word) << c.mtime;
  }
  uint32_t untouched = 7;
  EXPECT_EQ(gallery::zip_file_time(dir_ + "/missing", &untouched), 0);
  EXPECT_EQ(untouched, 7u);

  // The stamp reaches the entry.
  set_mtime(path, 1592222401);
  zipFile zip = gallery::zip_create(archive_);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(gallery::zip_add_file(zip, path, "t.jpg"), 0);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(read_zip_entries(archive_, &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].dos_date, dos(2020, 6, 15, 14, 0, 0));
}

// Zip64 sizes are chosen with room for deflate's growth of data it cannot
// shrink: a file just below 4 GiB already needs them.
TEST_F(ZipArchiveTest, LargeFilesNeedZip64WithAMargin) {
  struct Case {
    off_t size;
    int large;
  };
  const Case cases[] = {
      {0, 0},
      {1000000, 0},
      {0xFF000000, 0},    // 4,278,190,080: deflated at worst still below 4 GiB
      {0xFFF00000, 1},    // 4,293,918,720: its deflated form may not fit
      {4294967294LL, 1},  // 0xFFFFFFFE
      {4294967295LL, 1},  // 0xFFFFFFFF
      {5LL * 1024 * 1024 * 1024, 1},
  };
  for (const Case& c : cases) {
    std::string path = sparse("big.mp4", c.size);
    EXPECT_EQ(gallery::zip_is_large_file(path), c.large) << c.size;
  }
  EXPECT_EQ(gallery::zip_is_large_file(dir_ + "/missing.mp4"), 0);
}

TEST(ZipEntryNameTest, StoredPathsGiveSafeNames) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/_upload/2020/a.jpg", "2020/a.jpg"},
      {"/_upload/2020/06/a b.jpg", "2020/06/a b.jpg"},
      {"/_upload/a..b.jpg", "a..b.jpg"},
      {"/_upload//etc/x.jpg", "etc/x.jpg"},  // no leading "/"
      {"/_upload///x.jpg", "x.jpg"},
      {"/x.jpg", "x.jpg"},  // no "/" from the third character
      {"x.jpg", "x.jpg"},
      {"/_upload/../x.jpg", ""},  // ".." anywhere refuses the record
      {"/_upload/2020/../../x.jpg", ""},
      {"/../etc/passwd", ""},
      {"/_upload/2020/..", ""},
      {"", ""},
      // Separators of other systems become "_".
      {"/_upload/2020/..\\..\\Windows\\x.jpg", "2020/.._.._Windows_x.jpg"},
      {"/_upload/C:/x.jpg", "C_/x.jpg"},
      {"/_upload/2020/a:b\\c.jpg", "2020/a_b_c.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(gallery::zip_entry_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace gallery_test
