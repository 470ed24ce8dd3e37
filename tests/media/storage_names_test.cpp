/*
 * Checks how a source path becomes a storage folder, a stored file name and the URLs derived from
 * it, and then how make_storage_paths joins these on disk. The plain tests work on strings alone,
 * while the fixture's test needs gallery trees under root_ and moves between galleries. Expected
 * folder names are computed with murmur3_32 instead of being written out, so the cases fix what is
 * hashed and where the result stands, not the hash values themselves.
 */
#include "media/storage_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "admin/import/import_fixture.h"
#include "base/murmur3.h"

namespace gallery_test {
namespace {

std::string hash16(const std::string& text) {
  return std::to_string(gallery::murmur3_32(text.data(), static_cast<uint32_t>(text.size()), 16));
}

TEST(StorageNamesTest, StorageFolderOfASourceFolder) {
  struct Case {
    const char* source;
    std::string folder;
  };
  // The hash covers the folder's whole path, with its case and final slash, so folders that share
  // the name Trip stay apart. A folder with no slash before its name, as in Trip/a.jpg, leaves the
  // part before the "-" empty.
  const Case cases[] = {
      {"/home/me/Photos/Trip/a.jpg", "Trip-" + hash16("/home/me/Photos/Trip/")},
      {"/mnt/Backup/Trip/a.jpg", "Trip-" + hash16("/mnt/Backup/Trip/")},
      {"/home/me/PHOTOS/Trip/a.jpg", "Trip-" + hash16("/home/me/PHOTOS/Trip/")},
      {"/a.jpg", "root"},
      {"a.jpg", "-" + hash16("")},  // a relative name without a folder
      {"Trip/a.jpg", "-" + hash16("Trip/")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gallery::storage_folder_for(c.source), c.folder) << c.source;
  EXPECT_NE(gallery::storage_folder_for("/home/me/Photos/Trip/a.jpg"),
            gallery::storage_folder_for("/mnt/Backup/Trip/a.jpg"));
  // A folder name too long for the hash is shortened on a character boundary.
  std::string longest;
  for (int i = 0; i < 150; ++i) longest += "\xC3\xA9";  // "é"
  const std::string folder = gallery::storage_folder_for("/" + longest + "/a.jpg");
  EXPECT_LE(folder.size(), gallery::kFileNameMax);
  // Cutting whole two-byte characters can leave at most one byte of the limit unused.
  EXPECT_GT(folder.size(), gallery::kFileNameMax - 2);
  // The position of the last "-" is the byte length of the shortened name, so an odd value would
  // mean half a character.
  EXPECT_EQ(folder.rfind('-') % 2, 0u);  // whole characters before the "-"
}

TEST(StorageNamesTest, StoredNameKeepsTheExtensionCase) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 16 December 2026, 09:05:07.
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 16;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  // The sequence number follows the seconds without padding: 20261216090507 and 12 give
  // 2026121609050712.
  EXPECT_EQ(gallery::stored_file_name(t, "IMG_1", ".JPG", 12), "IMG_1-2026121609050712.JPG");
  EXPECT_EQ(gallery::stored_file_name(t, "a", ".MP4", 3), "a-202612160905073.MP4");
  const std::string shortened = gallery::stored_file_name(t, std::string(400, 'n'), ".jpg", 7);
  // The name stops kDerivedTailMax bytes short of the limit, which leaves room for a tail added to
  // it later.
  EXPECT_EQ(shortened.size() + gallery::kDerivedTailMax, gallery::kFileNameMax);
  EXPECT_EQ(shortened.substr(shortened.size() - 20), "-202612160905077.jpg");
}

TEST(StorageNamesTest, SequenceGrowsForEveryName) {
  // Other tests may already have drawn numbers in this process, so only the step between two draws
  // is checked.
  const uint32_t a = gallery::next_import_sequence();
  const uint32_t b = gallery::next_import_sequence();
  EXPECT_EQ(b, a + 1);
}

TEST(StorageNamesTest, DerivedUrlsChangeOnlyTheUrlPart) {
  EXPECT_EQ(gallery::data_url_of("/_upload/_upload-1/a.jpg"), "/_data/_upload-1/a.jpg");
  EXPECT_EQ(gallery::video_thumbnail_url_of("/_upload/f-1/a-1.mp4"), "/_data/f-1/a-1.jpg");
  // Only a lower-case .mp4 at the very end is replaced; .MP4 stays, and so does .mp4 inside a
  // folder name.
  EXPECT_EQ(gallery::video_thumbnail_url_of("/_upload/f-1/a-1.MP4"), "/_data/f-1/a-1.MP4");
  EXPECT_EQ(gallery::video_thumbnail_url_of("/_upload/v.mp4-1/a-1.mp4"), "/_data/v.mp4-1/a-1.jpg");
  EXPECT_EQ(gallery::gallery_data_folder("../x"), "");
  EXPECT_EQ(gallery::gallery_data_folder(""), "");
}

class StoragePathsTest : public ImportFixture {};

TEST_F(StoragePathsTest, MakesTheFoldersOfBothTrees) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mday = 1;
  std::string stored;
  std::string url;
  ASSERT_EQ(gallery::make_storage_paths(t, "/src/Trip/a.jpg", &stored, &url), 0);
  const std::string folder = gallery::storage_folder_for("/src/Trip/a.jpg");
  // Only the start is compared, because the sequence number after the time depends on earlier
  // draws.
  EXPECT_EQ(url.rfind("/_upload/" + folder + "/a-20260101000000", 0), 0u) << url;
  EXPECT_EQ(stored, (root_ / "data/public").string() + url);
  EXPECT_TRUE(fs::is_directory(root_ / "data/public/_upload" / folder));
  EXPECT_TRUE(fs::is_directory(root_ / "data/public/_data" / folder));
  // Two names within one second still differ.
  std::string again;
  ASSERT_EQ(gallery::make_storage_paths(t, "/src/Trip/a.jpg", &again, &url), 0);
  EXPECT_NE(again, stored);

  enter_gallery("private");
  ASSERT_EQ(gallery::make_storage_paths(t, "/src/Trip/a.jpg", &stored, &url), 0);
  struct stat status;
  ASSERT_EQ(stat((root_ / "data/private/_upload" / folder).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  // Without the gallery's tree nothing is made.
  fs::remove_all(root_ / "data/private");
  // stored still holds the path from the call before, so this also shows that a failure empties
  // it.
  EXPECT_EQ(gallery::make_storage_paths(t, "/src/Trip/a.jpg", &stored, &url), -1);
  EXPECT_EQ(stored, "");
  gallery::gallery_state().gallery = "other";
  EXPECT_EQ(gallery::make_storage_paths(t, "/src/Trip/a.jpg", &stored, &url), -1);
}

}  // namespace
}  // namespace gallery_test
