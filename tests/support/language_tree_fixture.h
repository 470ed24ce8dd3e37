// A run tree of the test's own whose one language file, "tt", holds the
// lines the test gives: for tests of translated texts that must not depend
// on the shipped language files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/root_folder.h"
#include "support/temp_folder.h"

namespace gallery_test {

class LanguageTreeTest : public ::testing::Test {
 protected:
  // Writes template/locales/tt.properties and points the library's code at
  // the tree until TearDown; the test then makes "tt" current.
  void write_language_tree(const std::string& tt_lines) {
    ASSERT_FALSE(temp_folder_.path().empty());
    const std::string root = temp_folder_.path();
    std::filesystem::create_directories(root + "/template/locales");
    std::ofstream(root + "/template/locales/tt.properties", std::ios::binary) << tt_lines;
    gallery::platform::set_folders_for_tests(root, root + "/user");
  }
  void TearDown() override { gallery::platform::set_folders_for_tests("", ""); }

 private:
  TempFolder temp_folder_{"language-"};
};

}  // namespace gallery_test
