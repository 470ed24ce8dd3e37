/*
 * Checks how the two installation keys are created, stored and read back through keys.ini in the
 * per-user folder. The fixture points the platform folders at a temporary directory, so the key
 * functions work on files the tests can inspect or prepare. The tests cover a first call with no
 * file, repeated calls, a second per-user folder, a partly filled file and a folder that cannot be
 * created.
 */
#include "storage/installation_keys.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ini_file.h"
#include "platform/root_folder.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

// A per-user folder of the test's own.
class InstallationKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs with per_user_ reduced
    // to "/user".
    ASSERT_FALSE(temp_folder_.path().empty());
    dir_ = temp_folder_.path();
    per_user_ = dir_ + "/user";
    platform::set_folders_for_tests(dir_ + "/root", per_user_);
    path_ = per_user_ + "/keys.ini";
  }
  void TearDown() override { platform::set_folders_for_tests("", ""); }

  gallery_test::TempFolder temp_folder_{"installation_keys_"};
  std::string dir_;
  std::string per_user_;
  std::string path_;
};

TEST_F(InstallationKeysTest, FirstCallWritesBothKeysOwnerOnly) {
  std::string key;
  ASSERT_EQ(database_key(&key), InstallationKeysResult::kKeysOk);
  EXPECT_EQ(installation_keys_path(), path_);
  ASSERT_EQ(key.size(), static_cast<size_t>(kDatabaseKeyLength));
  for (char c : key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << key;

  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(platform::read_ini_string(path_, "keys", "database", ""), key);
  // Only database_key has been called so far, so that one call must have stored the settings key
  // too.
  EXPECT_EQ(platform::read_ini_string(path_, "keys", "settings", ""), "Korvel4q");

  std::string settings;
  ASSERT_EQ(settings_key(&settings), InstallationKeysResult::kKeysOk);
  EXPECT_EQ(settings, "Korvel4q");
}

TEST_F(InstallationKeysTest, DatabaseKeyIsStableAndPerInstallation) {
  std::string first, again;
  ASSERT_EQ(database_key(&first), InstallationKeysResult::kKeysOk);
  ASSERT_EQ(database_key(&again), InstallationKeysResult::kKeysOk);
  EXPECT_EQ(first, again);

  // Another installation (another per-user folder) gets its own key.
  platform::set_folders_for_tests(dir_ + "/root", dir_ + "/other");
  // A key remembered from the first folder would fail the comparison below.
  std::string other;
  ASSERT_EQ(database_key(&other), InstallationKeysResult::kKeysOk);
  EXPECT_NE(other, first);
}

TEST_F(InstallationKeysTest, StoredKeysAreReadAndOnlyMissingOnesAdded) {
  std::filesystem::create_directories(per_user_);
  {
    std::ofstream out(path_);
    out << "; kept\n[keys]\nsettings=Zq81mmnb\n";
  }
  // The stream above is closed by its scope, so the text is on file; its mode depended on the
  // umask until now.
  chmod(path_.c_str(), 0600);
  std::string settings, key;
  ASSERT_EQ(settings_key(&settings), InstallationKeysResult::kKeysOk);
  EXPECT_EQ(settings, "Zq81mmnb");
  ASSERT_EQ(database_key(&key), InstallationKeysResult::kKeysOk);
  EXPECT_EQ(key.size(), static_cast<size_t>(kDatabaseKeyLength));
  EXPECT_EQ(platform::read_ini_string(path_, "keys", "settings", ""), "Zq81mmnb");

  // The leading comment must survive the added database key.
  std::ifstream in(path_);
  std::string first_line;
  std::getline(in, first_line);
  EXPECT_EQ(first_line, "; kept");
}

TEST_F(InstallationKeysTest, WithoutPerUserFolderThereIsNoKey) {
  // A folder below a plain file can never be created, not even by root.
  std::ofstream(dir_ + "/plain") << "x";
  platform::set_folders_for_tests(dir_ + "/root", dir_ + "/plain/user");
  // Starts non-empty, so the check below proves that a failed call clears it.
  std::string key = "left over";
  EXPECT_EQ(database_key(&key), InstallationKeysResult::kKeysNoFolder);
  EXPECT_TRUE(key.empty());
  EXPECT_EQ(installation_keys_path(), "");
}

}  // namespace
}  // namespace gallery
