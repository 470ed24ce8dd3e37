// A temporary run tree for the tests of the storage layer's start: the root
// made (and empty) and a per-user folder not yet made, the library's code
// pointed at both until TearDown.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/root_folder.h"
#include "support/temp_folder.h"

namespace gallery_test {

// Makes `dir`/root (the run tree's root) and points the library's code at it
// and at `dir`/user (the per-user folder, not made).
inline void point_at_run_tree(const std::string& dir, std::string* root, std::string* per_user) {
  *root = dir + "/root";
  *per_user = dir + "/user";
  std::filesystem::create_directories(*root);
  gallery::platform::set_folders_for_tests(*root, *per_user);
}

class TempRunTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_folder_.path().empty());
    dir_ = temp_folder_.path();
    point_at_run_tree(dir_, &root_, &per_user_);
  }
  void TearDown() override { gallery::platform::set_folders_for_tests("", ""); }

  TempFolder temp_folder_{"run_tree_"};
  std::string dir_, root_, per_user_;
};

}  // namespace gallery_test
