#include "viewer_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace gallery::host {
namespace {

class ViewerTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path() + "/a #1 >b";
    std::filesystem::create_directories(dir_ + "/sub.jpg");
    for (const char* name : {"zz.jpg", "b 100%?.PNG", "notes.txt", "\xc3\xa9.mp4"})
      std::ofstream(dir_ + "/" + name) << "x";
  }

  gallery_test::TempFolder temp_{"viewer-target-"};
  std::string dir_;
};

TEST_F(ViewerTargetTest, FileOrFolderOpensTheViewer) {
  std::string error;
  // A file: itself, its path encoded ("/" kept).
  EXPECT_EQ(viewer_target(dir_ + "/zz.jpg", &error),
            "/viewer.html?path=" + temp_.path() + "/a%20%231%20%3Eb/zz.jpg");
  // A folder: its first media file by the bytes of the names (folders and
  // other files are passed over).
  EXPECT_EQ(viewer_target(dir_, &error),
            "/viewer.html?path=" + temp_.path() + "/a%20%231%20%3Eb/b%20100%25%3F.PNG");
  // Relative to the current folder.
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_EQ(viewer_target("zz.jpg", &error),
            "/viewer.html?path=" + temp_.path() + "/a%20%231%20%3Eb/zz.jpg");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  // A folder without media opens empty, on the folder.
  EXPECT_EQ(viewer_target(dir_ + "/sub.jpg", &error),
            "/viewer.html?path=" + temp_.path() + "/a%20%231%20%3Eb/sub.jpg/");
}

TEST_F(ViewerTargetTest, NeitherFileNorFolderIsRefused) {
  ASSERT_EQ(mkfifo((dir_ + "/pipe.jpg").c_str(), 0600), 0);
  for (const std::string& bad : {dir_ + "/pipe.jpg", dir_ + "/missing.jpg"}) {
    std::string error;
    EXPECT_EQ(viewer_target(bad, &error), "") << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
}

TEST(ViewerTarget, SignInComesFirst) {
  EXPECT_EQ(with_sign_in("/viewer.html?path=/a/b&c.jpg", "moorview_token=ab"),
            "/viewer.html?moorview_token=ab&path=/a/b&c.jpg");
  EXPECT_EQ(with_sign_in("/", "moorview_token=ab"), "/?moorview_token=ab");
}

}  // namespace
}  // namespace gallery::host
