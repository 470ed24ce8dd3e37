/*
 * Feeds UploadForm the way a multipart reader would: begin_part, any number of append calls, then
 * finish. Parts without a file name are joined into one encoded body, while a part with one is
 * saved in a folder of its own below TMPDIR that goes away with the form. The fixture points
 * TMPDIR at an empty folder, so anything left behind shows there. The last test covers the folders
 * left by processes that have ended.
 */
#include "upload_form.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

// Both kinds of slash separate folders, and only the last component is kept. A line break is
// dropped, a byte that is not valid UTF-8 becomes an underscore, and a name that is empty, "." or
// ".." becomes "upload".
TEST(UploadForm, FileNames) {
  struct Case {
    const char* client;
    const char* saved;
  } cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"C:\\Users\\me\\photo.jpg", "photo.jpg"},
      {"../../etc/passwd", "passwd"},
      {"a\nb.jpg", "ab.jpg"},
      {"..", "upload"},
      {".", "upload"},
      {"dir/", "upload"},
      {"", "upload"},
      {"\xC3\xA9t\xC3\xA9 #1.jpg", "\xC3\xA9t\xC3\xA9 #1.jpg"},
      {"bad\xFF.jpg", "bad_.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(upload_file_name(c.client), c.saved) << c.client;
}

TEST(UploadForm, FieldsAreEncodedSoThatTheLibraryDecodesThemBack) {
  gallery_test::TempFolder tmp;
  UploadForm form(1 << 20);
  ASSERT_EQ(form.begin_part("a b", ""), UploadResult::kUploadOk);
  // The length counts bytes: 7 up to the slash, 2 for \xC3\xA9 and 4 for the rest make 13. The "&"
  // and "=" must be encoded, or the value would split into further fields.
  ASSERT_EQ(form.append("&c=d+e/\xC3\xA9~._-", 13), UploadResult::kUploadOk);
  ASSERT_EQ(form.finish(), UploadResult::kUploadOk);
  EXPECT_EQ(form.body(), "a%20b=%26c%3Dd%2Be%2F%C3%A9~._-");
}

// Points TMPDIR at a test folder for the object's lifetime.
class UploadFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TMPDIR");
    had_tmpdir_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (old) old_tmpdir_ = old;
    setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    // The flag tells an unset variable from an empty one, so each is restored as it was.
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  bool tmp_is_empty() const { return fs::is_empty(tmp_.path()); }

  gallery_test::TempFolder tmp_;
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

TEST_F(UploadFormTest, SavesTheFileAndJoinsTheFields) {
  std::string saved;
  {
    UploadForm form(1 << 20);
    ASSERT_EQ(form.begin_part("category", ""), UploadResult::kUploadOk);
    ASSERT_EQ(form.append("1", 1), UploadResult::kUploadOk);
    ASSERT_EQ(form.begin_part("file", "C:\\pics\\a b.jpg"), UploadResult::kUploadOk);
    ASSERT_EQ(form.append("JPEG", 4), UploadResult::kUploadOk);
    ASSERT_EQ(form.append("DATA", 4), UploadResult::kUploadOk);
    ASSERT_EQ(form.begin_part("note", ""), UploadResult::kUploadOk);
    ASSERT_EQ(form.append("x y", 3), UploadResult::kUploadOk);
    ASSERT_EQ(form.append("&z", 2), UploadResult::kUploadOk);
    ASSERT_EQ(form.finish(), UploadResult::kUploadOk);

    EXPECT_EQ(form.body(), "category=1&note=x%20y%26z");
    // Taken as a copy because the form, and the file with it, is gone when the path is tested
    // after the block.
    saved = form.file_path();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(fs::path(saved).filename(), "a b.jpg");
    EXPECT_EQ(fs::path(saved).parent_path().parent_path(), tmp_.path());
    std::ifstream in(saved, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "JPEGDATA");
    struct stat st;
    ASSERT_EQ(stat(fs::path(saved).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_FALSE(fs::exists(saved));
  EXPECT_TRUE(tmp_is_empty());
}

// The field holds milliseconds, split into seconds and nanoseconds. Nanoseconds cannot be
// negative, so -86400500 rounds down to -86401 seconds plus 500000000 nanoseconds. An empty,
// partly numeric or overflowing value is ignored without failing the upload.
TEST_F(UploadFormTest, LastModifiedFieldDatesTheSavedFile) {
  struct Case {
    const char* value;
    bool field_first;
    int64_t expected_seconds;  // -1: the time of arrival stays
    long expected_nanoseconds;
  };
  const Case cases[] = {
      {"1689325200123", true, 1689325200, 123000000},
      {"1689325200000", false, 1689325200, 0},  // after the file part
      {"-86400500", true, -86401, 500000000},   // 1969-12-30, floored
      {"", true, -1, 0},
      {"soon", true, -1, 0},
      {"12x", true, -1, 0},
      {"99999999999999999999999", true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    UploadForm form(1 << 20);
    // A failed ASSERT in here leaves only the lambda, not the test.
    auto add_field = [&] {
      ASSERT_EQ(form.begin_part("lastModified", ""), UploadResult::kUploadOk);
      ASSERT_EQ(form.append(c.value, strlen(c.value)), UploadResult::kUploadOk);
    };
    if (c.field_first) add_field();
    ASSERT_EQ(form.begin_part("file", "IMG_1.JPG"), UploadResult::kUploadOk);
    ASSERT_EQ(form.append("JPEG", 4), UploadResult::kUploadOk);
    if (!c.field_first) add_field();
    ASSERT_EQ(form.finish(), UploadResult::kUploadOk);
    struct stat st;
    ASSERT_EQ(stat(form.file_path().c_str(), &st), 0);
    if (c.expected_seconds == -1) {
      // The minute of slack allows for a slow run.
      EXPECT_GE(st.st_mtime, time(nullptr) - 60);
    } else {
      EXPECT_EQ(st.st_mtim.tv_sec, c.expected_seconds);
      EXPECT_EQ(st.st_mtim.tv_nsec, c.expected_nanoseconds);
    }
  }
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(UploadFormTest, FieldsOnlyHaveNoFile) {
  UploadForm form(1 << 20);
  // This part gets no append at all and must still appear in the body, as "a=".
  ASSERT_EQ(form.begin_part("a", ""), UploadResult::kUploadOk);
  ASSERT_EQ(form.begin_part("b", ""), UploadResult::kUploadOk);
  ASSERT_EQ(form.append("2", 1), UploadResult::kUploadOk);
  ASSERT_EQ(form.finish(), UploadResult::kUploadOk);
  EXPECT_EQ(form.body(), "a=&b=2");
  EXPECT_EQ(form.file_path(), "");
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(UploadFormTest, SecondFileIsRefusedAndEverythingRemoved) {
  {
    UploadForm form(1 << 20);
    ASSERT_EQ(form.begin_part("f1", "one.jpg"), UploadResult::kUploadOk);
    ASSERT_EQ(form.append("1", 1), UploadResult::kUploadOk);
    // The first file is already on disk, and finish is never called, so the clean-up has to come
    // from the form's destructor.
    EXPECT_EQ(form.begin_part("f2", "two.jpg"), UploadResult::kUploadRefused);
  }
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(UploadFormTest, FieldLimitAndOverlongNamesAreClientErrors) {
  {
    // The limit covers names and values together: "abc" takes 3 of the 8 bytes and "12345" the
    // other 5, so one more byte is too many.
    UploadForm form(8);
    ASSERT_EQ(form.begin_part("abc", ""), UploadResult::kUploadOk);
    ASSERT_EQ(form.append("12345", 5), UploadResult::kUploadOk);  // 8 bytes: at the limit
    EXPECT_EQ(form.append("6", 1), UploadResult::kUploadTooLarge);
  }
  {
    UploadForm form(1 << 20);
    EXPECT_EQ(form.begin_part("file", std::string(300, 'n') + ".jpg"),
              UploadResult::kUploadNameTooLong);
  }
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(UploadFormTest, AbandonedFoldersOfDeadProcessesAreRemoved) {
  // A pid that is surely gone: a child that has been reaped.
  pid_t child = fork();
  // _exit leaves without running the exit handlers or flushing the buffers copied from the test
  // process.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Until it is reaped, an ended child still holds its pid and could pass for a running process.
  waitpid(child, nullptr, 0);
  std::string dead = "moorview-upload-" + std::to_string(child) + "-abc123";
  std::string alive = "moorview-upload-" + std::to_string(getpid()) + "-abc123";
  tmp_.write(dead + "/partial.jpg", "half");
  tmp_.write(alive + "/busy.jpg", "in use");
  // There is no pid after the prefix, so nothing shows whose folder it is, and it must stay.
  tmp_.write("moorview-upload-x/other.jpg", "not ours");
  tmp_.write("someone-else/file", "kept");
  EXPECT_EQ(remove_abandoned_uploads(), 1);
  EXPECT_FALSE(fs::exists(tmp_.path() + "/" + dead));
  EXPECT_TRUE(fs::exists(tmp_.path() + "/" + alive + "/busy.jpg"));
  EXPECT_TRUE(fs::exists(tmp_.path() + "/moorview-upload-x/other.jpg"));
  EXPECT_TRUE(fs::exists(tmp_.path() + "/someone-else/file"));
}

}  // namespace
}  // namespace gallery::host
