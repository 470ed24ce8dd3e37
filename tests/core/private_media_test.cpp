/*
 * Checks that private media, stored enciphered on disk, is read back as plain bytes only while a
 * user is logged in to the private gallery with a file key. The fixture builds a gallery in a
 * temporary folder, fills the shared gallery state, rekeys the cipher and stores one enciphered
 * file. The tests then change that state, the path or the stored bytes and compare the result
 * code, for whole reads and for ranges. Since state and folder settings outlive a test, they are
 * reset after each one.
 */
#include "core/private_media.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "platform/root_folder.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

namespace fs = std::filesystem;

class PrivateMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_folder_.path().empty());
    root_ = temp_folder_.path();
    fs::create_directories(root_ / "data/private/_data/2019");
    fs::create_directories(root_ / "data/private/_upload");
    platform::set_folders_for_tests(root_.string(), (root_ / "user").string());
    GalleryState& state = gallery_state();
    state.gallery = "private";
    state.user = "ann";
    state.file_key = "key-of-ann";
    // The rekey takes no argument, so the state must hold the key before this call, and the
    // encryption below must come after it.
    ASSERT_EQ(file_cipher().rekey_file_cipher(), gallery::FileCipherResult::kFileCipherOk);
    std::string krf;
    ASSERT_EQ(file_cipher().encrypt_bytes("jpeg bytes", &krf),
              gallery::FileCipherResult::kFileCipherOk);
    // On disk the name ends in ".krf", while callers ask for "/_data/2019/a.jpg" without it.
    std::ofstream(root_ / "data/private/_data/2019/a.jpg.krf", std::ios::binary) << krf;
  }
  void TearDown() override {
    gallery_state().user.clear();
    gallery_state().forget_file_key();
    gallery_state().gallery.clear();
    platform::set_folders_for_tests("", "");
  }
  gallery_test::TempFolder temp_folder_{"private-media-"};
  fs::path root_;
};

TEST_F(PrivateMediaTest, DeciphersForTheLoggedInUser) {
  std::string plain;
  EXPECT_EQ(read_private_media_bytes("/_data/2019/a.jpg", &plain),
            PrivateMediaResult::kPrivateMediaOk);
  EXPECT_EQ(plain, "jpeg bytes");
}

TEST_F(PrivateMediaTest, RefusedWhileNobodyIsLoggedIn) {
  std::string plain;
  gallery_state().user.clear();
  EXPECT_EQ(read_private_media_bytes("/_data/2019/a.jpg", &plain),
            PrivateMediaResult::kPrivateMediaNotLoggedIn);
  gallery_state().user = "ann";
  // With the user back, the gallery alone causes the refusal, so each condition is tested by
  // itself.
  gallery_state().gallery = "public";
  EXPECT_EQ(read_private_media_bytes("/_data/2019/a.jpg", &plain),
            PrivateMediaResult::kPrivateMediaNotLoggedIn);
  EXPECT_EQ(plain, "");
}

TEST_F(PrivateMediaTest, RefusedAfterLogOutWipedTheKey) {
  // The user stays set, so the read gets past the login refusal and fails as unreadable instead.
  gallery_state().forget_file_key();
  std::string plain;
  EXPECT_EQ(read_private_media_bytes("/_data/2019/a.jpg", &plain),
            PrivateMediaResult::kPrivateMediaUnreadable);
}

TEST_F(PrivateMediaTest, PathsOutsideTheMediaTrees) {
  // A bad path has its own result, distinct from that of a missing file, so these are refused for
  // their form: parent, dot or empty segments, backslashes, no leading slash, or another tree.
  const char* paths[] = {"/db/prv_moorview.db",
                         "/_data/../db/x",
                         "/_data/2019/../../x",
                         "_data/2019/a.jpg",
                         "/_data//a.jpg",
                         "/_data/./a.jpg",
                         "/_upload/a\\..\\b",
                         "/temp/a.jpg",
                         "",
                         "/"};
  for (const char* path : paths) {
    std::string plain;
    EXPECT_EQ(read_private_media_bytes(path, &plain), PrivateMediaResult::kPrivateMediaBadPath)
        << path;
  }
  // No such file exists here: the check accepts a well-formed path, spaces included, without
  // needing the file.
  EXPECT_TRUE(is_private_media_path("/_upload/2019/a b.mp4"));
}

TEST_F(PrivateMediaTest, MissingOrCorruptFile) {
  std::string plain;
  EXPECT_EQ(read_private_media_bytes("/_data/2019/none.jpg", &plain),
            PrivateMediaResult::kPrivateMediaUnreadable);
  std::ofstream(root_ / "data/private/_data/2019/bad.jpg.krf", std::ios::binary) << "short";
  EXPECT_EQ(read_private_media_bytes("/_data/2019/bad.jpg", &plain),
            PrivateMediaResult::kPrivateMediaUnreadable);
}

// Ranges of a large file come in reads of at most kMaxPrivateMediaRead
// bytes, under the same refusals as the whole file.
TEST_F(PrivateMediaTest, RangesAreBoundedReadsForTheLoggedInUser) {
  std::string plain(kMaxPrivateMediaRead + 4099, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so a read from a wrong
  // offset shows up.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7 + i / 251);
  std::string krf;
  ASSERT_EQ(file_cipher().encrypt_bytes(plain, &krf), gallery::FileCipherResult::kFileCipherOk);
  std::ofstream(root_ / "data/private/_upload/v.mp4.krf", std::ios::binary) << krf;
  std::string part;
  auto into_part = [&part](size_t length) {
    // Resizing comes first because it may move the buffer; the size left in part also shows the
    // length asked for.
    part.resize(length);
    return reinterpret_cast<unsigned char*>(part.data());
  };
  uint64_t total = 0;
  ASSERT_EQ(read_private_media_range("/_upload/v.mp4", 3, plain.size(), into_part, &total),
            PrivateMediaResult::kPrivateMediaOk);
  EXPECT_EQ(total, plain.size());
  EXPECT_EQ(part.size(), kMaxPrivateMediaRead);
  EXPECT_EQ(part, plain.substr(3, kMaxPrivateMediaRead));
  // Continues where the capped read ended: of kMaxPrivateMediaRead + 4099 bytes, 4096 remain from
  // this offset, so the length is cut at the file's end.
  ASSERT_EQ(read_private_media_range("/_upload/v.mp4", kMaxPrivateMediaRead + 3, plain.size(),
                                     into_part, &total),
            PrivateMediaResult::kPrivateMediaOk);
  EXPECT_EQ(part, plain.substr(kMaxPrivateMediaRead + 3));

  EXPECT_EQ(read_private_media_range("/_upload/../v.mp4", 0, 8, into_part, &total),
            PrivateMediaResult::kPrivateMediaBadPath);
  EXPECT_EQ(read_private_media_range("/_upload/none.mp4", 0, 8, into_part, &total),
            PrivateMediaResult::kPrivateMediaUnreadable);
  gallery_state().user.clear();
  // Had the refused read asked for its 8 bytes of buffer, this nine-letter text would have been
  // cut short.
  part = "untouched";
  EXPECT_EQ(read_private_media_range("/_upload/v.mp4", 0, 8, into_part, &total),
            PrivateMediaResult::kPrivateMediaNotLoggedIn);
  EXPECT_EQ(part, "untouched");
}

}  // namespace
}  // namespace gallery
