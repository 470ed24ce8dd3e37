/*
 * Builds small folder trees under a fresh temporary folder and checks what the scan functions
 * report about them. Each test creates files through the fixture, calls one or more scan functions
 * and compares names, paths or sizes. The scan functions add to the vector or number they are
 * given and do not reset it, so a test that reuses one must clear it or count the earlier results
 * in.
 */
#include "admin/import/folder_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

class FolderScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/folder-scan-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void file(const std::string& relative, size_t size = 0) {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << std::string(size, 'x');
  }
  // Sorted because a directory is read in no fixed order; '.' sorts before letters, so
  // ".hidden.png" comes ahead of "IMG.JPEG".
  static std::vector<std::string> names(const std::vector<gallery::FolderEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

TEST(MediaFileTest, ExtensionsFromTheLastDot) {
  for (const char* name :
       {"IMG.JPEG", "clip.tar.mp4", ".mp3", "a.jpg", "b.PNG", "c.gif", "d.bmp"}) {
    EXPECT_TRUE(gallery::is_media_file(name)) << name;
  }
  // An extension needs a dot and must match to the last character: "jpg" has no dot, and the space
  // in "a.mp4 " makes it another extension.
  for (const char* name : {"README", "photo.jpg.txt", "jpg", "a.tiff", "a.mp4 "}) {
    EXPECT_FALSE(gallery::is_media_file(name)) << name;
  }
}

TEST_F(FolderScanTest, MediaFilesOfOneFolder) {
  file("A/IMG.JPEG", 10);
  file("A/.hidden.png");
  file("A/notes.txt");
  file("A/sub/deep.jpg");
  fs::create_directories(dir_ / "A/dir.jpg");                    // a folder is no file
  fs::create_symlink(dir_ / "A/IMG.JPEG", dir_ / "A/link.jpg");  // nor is a link
  chmod((dir_ / "A/.hidden.png").c_str(), 0400);
  const std::vector<std::string> expected = {".hidden.png", "IMG.JPEG"};
  // Slashes at the end of the folder must not change the result.
  for (const std::string& folder : {(dir_ / "A").string(), (dir_ / "A").string() + "//"}) {
    std::vector<gallery::FolderEntry> files;
    gallery::list_folder_media_files(folder, &files);
    EXPECT_EQ(names(files), expected) << folder;
  }
  std::vector<gallery::FolderEntry> files;
  gallery::list_folder_media_files((dir_ / "A").string(), &files);
  for (const auto& f : files) {
    if (f.name == "IMG.JPEG") {
      EXPECT_EQ(f.size, 10u);
    }
  }
  std::vector<gallery::ImportEntry> entries;
  // The folder ends in a slash here, yet the paths expected below hold a single one before the
  // file name.
  gallery::collect_folder_import_entries("7", (dir_ / "A/").string(), &entries);
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) {
    EXPECT_EQ(e.first, "7");
    EXPECT_EQ(e.second, "");
    EXPECT_EQ(e.fourth, "");
    EXPECT_TRUE(e.third == (dir_ / "A/IMG.JPEG").string() ||
                e.third == (dir_ / "A/.hidden.png").string())
        << e.third;
  }
  // The vector still holds the two files listed above, so a count of 2 shows that a missing folder
  // neither adds nor clears.
  gallery::list_folder_media_files((dir_ / "missing").string(), &files);
  EXPECT_EQ(files.size(), 2u);  // nothing added
}

TEST_F(FolderScanTest, SubfoldersDepthFirstWithoutFollowingLinks) {
  fs::create_directories(dir_ / "A/B/C");
  fs::create_symlink(dir_ / "A", dir_ / "A/B/loop");  // would never end if followed
  std::vector<std::string> folders;
  gallery::list_subfolders_recursive((dir_ / "A").string(), &folders);
  // The vectors are compared in order: a parent precedes its child, and the starting folder itself
  // is not listed.
  EXPECT_EQ(folders,
            (std::vector<std::string>{(dir_ / "A/B").string(), (dir_ / "A/B/C").string()}));
}

TEST_F(FolderScanTest, SizeInKilobytesPerFile) {
  file("T/a", 1023);
  file("T/b", 1023);
  file("T/c", 1500);
  file("T/sub/d", 4096);
  // A sparse file of 4 GB and 2048 bytes counts in full.
  const fs::path big = dir_ / "T/sub/big";
  int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (int64_t{1} << 32) + 2048), 0);
  close(fd);
  int64_t total = 5;
  gallery::folder_size_kb((dir_ / "T").string(), &total);
  // Each file is cut to whole kilobytes before adding: 1023 gives 0 twice, 1500 gives 1, 4096
  // gives 4. Adding the bytes first would make 3546 of the first three, so 3 instead of 1. The
  // sparse file gives 4194304 + 2, and the 5 already in the total stays.
  EXPECT_EQ(total, 5 + 0 + 0 + 1 + 4 + 4194306);
}

// Latin-1 names are legal on Linux but no page or stored path can name
// them: the media lists leave them out, and a folder whose own path is not
// UTF-8 lists nothing. The size of a tree still counts every file.
TEST_F(FolderScanTest, NamesThatAreNotUtf8AreLeftOut) {
  file("good/fine.jpg", 2048);
  file("good/bad\xE9.jpg", 2048);
  file("caf\xE9/ok.jpg", 2048);
  std::vector<gallery::FolderEntry> files;
  gallery::list_folder_media_files((dir_ / "good").string(), &files);
  EXPECT_EQ(names(files), std::vector<std::string>{"fine.jpg"});
  files.clear();
  gallery::list_folder_media_files((dir_ / "caf\xE9").string(), &files);
  EXPECT_TRUE(files.empty());

  std::vector<gallery::ImportEntry> entries;
  gallery::collect_folder_import_entries("1", (dir_ / "good").string(), &entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].third, (dir_ / "good" / "fine.jpg").string());
  entries.clear();
  gallery::collect_folder_import_entries("1", (dir_ / "caf\xE9").string(), &entries);
  EXPECT_TRUE(entries.empty());

  int64_t kb = 0;
  gallery::folder_size_kb(dir_.string(), &kb);
  // Three files of 2048 bytes give 2 each, the two with Latin-1 bytes in their paths included.
  EXPECT_EQ(kb, 6);
}

}  // namespace
}  // namespace gallery_test
