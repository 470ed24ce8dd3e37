#include "platform/root_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace gallery::platform {
namespace {

namespace fs = std::filesystem;

// A temporary folder, the environment variables of the per-user folder put
// back, and the test seam cleared after every test.
class RootFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "root_folder_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    for (int i = 0; i < 2; ++i) {
      const char* value = getenv(kVariables[i]);
      if (value) saved_[i] = value;
    }
  }
  void TearDown() override {
    set_folders_for_tests("", "");
    for (int i = 0; i < 2; ++i) {
      if (saved_[i]) setenv(kVariables[i], saved_[i]->c_str(), 1);
      else unsetenv(kVariables[i]);
    }
    fs::remove_all(temp_);
  }
  static unsigned mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 07777 : 0;
  }
  static std::string exe_root() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().string();
  }

  static constexpr const char* kVariables[2] = {"XDG_DATA_HOME", "HOME"};
  std::string temp_;
  std::optional<std::string> saved_[2];
};

TEST_F(RootFolderTest, RootIsTheParentOfTheProgramsFolder) {
  std::string root = root_folder();
  EXPECT_EQ(root, exe_root());
  EXPECT_FALSE(root.empty());
  EXPECT_NE(root.back(), '/');
  EXPECT_TRUE(fs::exists(fs::path(root) / fs::read_symlink("/proc/self/exe").parent_path().filename() /
                         fs::read_symlink("/proc/self/exe").filename()));
}

TEST_F(RootFolderTest, SeamPointsBothFoldersAtTheTestTree) {
  std::string root = temp_ + "/root";
  std::string per_user = temp_ + "/user";
  set_folders_for_tests(root, per_user);
  EXPECT_EQ(root_folder(), root);
  EXPECT_EQ(per_user_folder(), per_user);
  EXPECT_EQ(mode_of(per_user), 0700u);

  set_folders_for_tests("", per_user);  // empty text: back to the normal root
  EXPECT_EQ(root_folder(), exe_root());
  EXPECT_EQ(per_user_folder(), per_user);
}

TEST_F(RootFolderTest, SeamFolderThatCannotBeCreatedIsEmpty) {
  set_folders_for_tests(temp_, temp_ + "/missing/user");
  EXPECT_EQ(per_user_folder(), "");
}

TEST_F(RootFolderTest, PerUserFolderLivesUnderXdgDataHome) {
  setenv("XDG_DATA_HOME", (temp_ + "/data").c_str(), 1);
  setenv("HOME", (temp_ + "/unused-home").c_str(), 1);
  EXPECT_EQ(per_user_folder(), temp_ + "/data/moorview");
  EXPECT_EQ(mode_of(temp_ + "/data/moorview"), 0700u);
  EXPECT_FALSE(fs::exists(temp_ + "/unused-home"));
  EXPECT_EQ(per_user_folder(), temp_ + "/data/moorview");  // an existing folder is fine
}

TEST_F(RootFolderTest, PerUserFolderFallsBackToHome) {
  ASSERT_TRUE(fs::create_directory(temp_ + "/home"));
  setenv("HOME", (temp_ + "/home").c_str(), 1);
  for (const char* xdg : {"", "relative/data"}) {  // both are ignored
    setenv("XDG_DATA_HOME", xdg, 1);
    EXPECT_EQ(per_user_folder(), temp_ + "/home/.local/share/moorview") << '"' << xdg << '"';
  }
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(per_user_folder(), temp_ + "/home/.local/share/moorview");
  EXPECT_EQ(mode_of(temp_ + "/home/.local/share/moorview"), 0700u);
  EXPECT_FALSE(fs::exists("relative"));
}

}  // namespace
}  // namespace gallery::platform
