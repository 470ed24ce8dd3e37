/*
 * Checks where the program finds its root folder and its per-user folder, and that the latter is
 * created with mode 0700. The root comes from the place of the running program, the per-user
 * folder from XDG_DATA_HOME or else HOME, and set_folders_for_tests overrides either. The tests
 * change the environment and that override, both shared by the whole process, so the fixture has
 * to undo them.
 */
#include "platform/root_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace gallery::platform {
namespace {

namespace fs = std::filesystem;

// A temporary folder, the environment variables of the per-user folder put
// back, and the test seam cleared after every test.
class RootFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_folder_.path().empty());
    temp_ = temp_folder_.path();
  }
  void TearDown() override { set_folders_for_tests("", ""); }
  // Gives 0 for a path that is missing or not a folder, so a comparison with 0700 also proves that
  // the folder exists.
  static unsigned mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 07777 : 0;
  }
  // Two steps up from the program file: /x/bin/prog gives /x.
  static std::string exe_root() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().string();
  }

  gallery_test::TempFolder temp_folder_{"root_folder_test."};
  gallery_test::ScopedEnv data_home_{"XDG_DATA_HOME"};
  gallery_test::ScopedEnv home_{"HOME"};
  std::string temp_;
};

TEST_F(RootFolderTest, RootIsTheParentOfTheProgramsFolder) {
  std::string root = root_folder();
  EXPECT_EQ(root, exe_root());
  EXPECT_FALSE(root.empty());
  EXPECT_NE(root.back(), '/');
  // Root, the program's folder name and its file name must lead back to the running program.
  EXPECT_TRUE(
      fs::exists(fs::path(root) / fs::read_symlink("/proc/self/exe").parent_path().filename() /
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

// The parent "missing" does not exist and is not created for an overridden folder; the failure
// shows as an empty path.
TEST_F(RootFolderTest, SeamFolderThatCannotBeCreatedIsEmpty) {
  set_folders_for_tests(temp_, temp_ + "/missing/user");
  EXPECT_EQ(per_user_folder(), "");
}

TEST_F(RootFolderTest, PerUserFolderLivesUnderXdgDataHome) {
  // Neither folder exists yet: data must be created on the way, while HOME must not be touched
  // when XDG_DATA_HOME is usable.
  data_home_.set((temp_ + "/data").c_str());
  home_.set((temp_ + "/unused-home").c_str());
  EXPECT_EQ(per_user_folder(), temp_ + "/data/moorview");
  EXPECT_EQ(mode_of(temp_ + "/data/moorview"), 0700u);
  EXPECT_FALSE(fs::exists(temp_ + "/unused-home"));
  EXPECT_EQ(per_user_folder(), temp_ + "/data/moorview");  // an existing folder is fine
}

TEST_F(RootFolderTest, PerUserFolderFallsBackToHome) {
  ASSERT_TRUE(fs::create_directory(temp_ + "/home"));
  home_.set((temp_ + "/home").c_str());
  for (const char* xdg : {"", "relative/data"}) {  // both are ignored
    data_home_.set(xdg);
    EXPECT_EQ(per_user_folder(), temp_ + "/home/.local/share/moorview") << '"' << xdg << '"';
  }
  data_home_.set(nullptr);
  EXPECT_EQ(per_user_folder(), temp_ + "/home/.local/share/moorview");
  EXPECT_EQ(mode_of(temp_ + "/home/.local/share/moorview"), 0700u);
  // The relative value must not have made a folder in the working directory.
  EXPECT_FALSE(fs::exists("relative"));
}

}  // namespace
}  // namespace gallery::platform
