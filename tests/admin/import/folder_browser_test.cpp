#include "admin/import/folder_browser.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

class FolderBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/folder-browser-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = fs::canonical(pattern);
    if (const char* home = getenv("HOME")) saved_home_ = home;
  }
  void TearDown() override {
    if (saved_home_) {
      setenv("HOME", saved_home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    fs::remove_all(dir_);
  }

  void file(const std::string& relative) {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << "x";
  }

  fs::path dir_;
  std::optional<std::string> saved_home_;
};

// Hidden folders and files stay out of the level, as a file manager keeps
// them; visible ones are listed and counted.
TEST_F(FolderBrowserTest, LeavesOutHiddenNames) {
  fs::create_directories(dir_ / "Holidays");
  fs::create_directories(dir_ / ".cache");
  fs::create_directories(dir_ / ".thumbnails");
  file("photo.jpg");
  file(".hidden.jpg");
  gallery::FolderLevel level;
  ASSERT_TRUE(gallery::read_folder_level(dir_.string(), &level));
  EXPECT_EQ(level.folders, std::vector<std::string>{"Holidays"});
  EXPECT_EQ(level.media_files, 1);
}

// The first level is the home folder that the session names, whatever the
// account's entry says; a HOME that is not a folder falls back to the
// account's.
TEST_F(FolderBrowserTest, StartsAtTheSessionsHomeFolder) {
  fs::create_directories(dir_ / "Pictures");
  setenv("HOME", dir_.c_str(), 1);
  gallery::FolderLevel level;
  ASSERT_TRUE(gallery::read_folder_level("", &level));
  EXPECT_EQ(level.path, dir_.string());
  EXPECT_EQ(level.folders, std::vector<std::string>{"Pictures"});

  setenv("HOME", (dir_ / "missing").c_str(), 1);
  ASSERT_TRUE(gallery::read_folder_level("", &level));
  EXPECT_NE(level.path, (dir_ / "missing").string());
  EXPECT_TRUE(fs::is_directory(level.path));
}

}  // namespace
}  // namespace gallery_test
