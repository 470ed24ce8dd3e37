// The one way files are put in place: whole or not at all, under the
// target's name only once complete, the cause of a failure kept; and the
// batch whose files are renamed at once and flushed together.
#include "platform/durable_file.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_folder.h"

namespace gallery::platform {
namespace {

namespace fs = std::filesystem;

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int entries_in(const std::string& folder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    (void)entry;
    ++n;
  }
  return n;
}

class DurableFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }
  gallery_test::TempFolder temp_;
};

TEST_F(DurableFileTest, ReplacesWholeWithTheModeAndLeavesNoTemporary) {
  const std::string target = temp_.path() + "/a.jpg";
  ASSERT_EQ(replace_file_durably(target, "first", 0600), 0);
  ASSERT_EQ(replace_file_durably(target, "second one", 0644), 0);
  EXPECT_EQ(text_of(target), "second one");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(entries_in(temp_.path()), 1);
}

// A file that must be new is never put over one of the same name; a
// temporary that is not committed goes again.
TEST_F(DurableFileTest, NewFileNeverReplacesAndUncommittedGoes) {
  const std::string target = temp_.path() + "/b.jpg";
  ASSERT_EQ(replace_file_durably(target, "kept", 0644), 0);
  {
    FileReplacement file;
    ASSERT_EQ(file.open(target, 0644), 0);
    ASSERT_EQ(file.write("other", 5), 0);
    EXPECT_EQ(file.commit(false), EEXIST);
  }
  {
    FileReplacement file;
    ASSERT_EQ(file.open(target, 0644), 0);
    ASSERT_EQ(file.write("dropped", 7), 0);
  }
  EXPECT_EQ(text_of(target), "kept");
  EXPECT_EQ(entries_in(temp_.path()), 1);
}

// The cause of a failure comes back: a missing folder, a write to a closed
// descriptor; a full disk reads as such.
TEST_F(DurableFileTest, FailuresKeepTheirCause) {
  EXPECT_EQ(replace_file_durably(temp_.path() + "/none/c.jpg", "x", 0644), ENOENT);
  EXPECT_EQ(sync_folder(temp_.path() + "/none"), ENOENT);
  EXPECT_EQ(write_all(-1, "x", 1), EBADF);
  EXPECT_EQ(write_error_text(ENOSPC), "The disk is full.");
  EXPECT_EQ(write_error_text(EDQUOT), "The disk is full.");
  EXPECT_EQ(write_error_text(EIO), "Input/output error");
}

// In a batch a commit puts the file in place at once; finish() flushes
// them (once) and says whether all went well; batches nest.
TEST_F(DurableFileTest, BatchRenamesAtOnceAndFlushesOnFinish) {
  fs::create_directories(temp_.path() + "/one");
  fs::create_directories(temp_.path() + "/two");
  FlushBatch outer;
  {
    FlushBatch batch;
    for (const char* name : {"/one/a", "/one/b", "/two/c"}) {
      FileReplacement file;
      ASSERT_EQ(file.open(temp_.path() + name, 0644), 0);
      ASSERT_EQ(file.write(name, 6), 0);
      ASSERT_EQ(file.commit(false), 0);
      EXPECT_EQ(text_of(temp_.path() + name), name);
    }
    EXPECT_EQ(batch.finish(), 0);
    EXPECT_EQ(batch.finish(), 0);  // once only
  }
  ASSERT_EQ(replace_file_durably(temp_.path() + "/two/d", "d", 0644), 0);
  EXPECT_EQ(text_of(temp_.path() + "/two/d"), "d");
  EXPECT_EQ(outer.finish(), 0);
  EXPECT_EQ(entries_in(temp_.path() + "/one"), 2);
  EXPECT_EQ(entries_in(temp_.path() + "/two"), 2);
}

}  // namespace
}  // namespace gallery::platform
