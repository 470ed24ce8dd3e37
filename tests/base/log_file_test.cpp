/*
 * Checks the format of log lines, the file they go to, the emptying of a full file, and whole
 * lines under concurrent writers. The fixture points the process-wide log path at a file in a new
 * temporary folder and clears it afterwards. Tests then write through write_log_line, read the
 * file back, split it at CR LF and strip the stamp to get at the message.
 */
#include "base/log_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "support/file_bytes.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

using gallery_test::read_file;
using gallery_test::write_file;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // start moves past each line end found, so after the loop it equals the text size only if the
  // text ends with CR LF or is empty.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

// The message part of a line, or "" when the stamp is not
// "m/d/yyyy hh:mm:ss " with one- or two-digit month and day.
std::string message_of(const std::string& line) {
  size_t pos = 0;
  // Takes as many digits as it can, up to most, and succeeds if there were at least least of them;
  // with (1, 2) both "3/" and "12/" pass.
  auto digits = [&](size_t least, size_t most) {
    size_t n = 0;
    while (pos < line.size() && n < most && isdigit(static_cast<unsigned char>(line[pos]))) {
      ++pos;
      ++n;
    }
    return n >= least;
  };
  auto literal = [&](char c) { return pos < line.size() && line[pos++] == c; };
  // The order matters, because each step moves pos on for the next and && stops at the first
  // mismatch. "3/7/2019 04:05:06 get_tags" leaves pos at "get_tags".
  const bool ok = digits(1, 2) && literal('/') && digits(1, 2) && literal('/') && digits(4, 4) &&
                  literal(' ') && digits(2, 2) && literal(':') && digits(2, 2) && literal(':') &&
                  digits(2, 2) && literal(' ');
  return ok ? line.substr(pos) : std::string();
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a folder, path_ would become "/zavo.log" in the root, so the test stops here.
    ASSERT_FALSE(temp_folder_.path().empty());
    dir_ = temp_folder_.path();
    path_ = dir_ + "/zavo.log";
    set_log_file_path(path_);
  }
  // The path outlives the fixture, and a test that expects it to be empty may run later in the
  // same process.
  void TearDown() override { set_log_file_path(""); }

  gallery_test::TempFolder temp_folder_{"gallery_log_"};
  std::string dir_;
  std::string path_;
};

TEST(LogLineFormat, StampWithoutLeadingZerosOnMonthAndDay) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so tm_mon = 2 is March.
  t.tm_year = 2019 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 4;
  t.tm_min = 5;
  t.tm_sec = 6;
  EXPECT_EQ(format_log_line(t, "get_tags\tno such table"),
            "3/7/2019 04:05:06 get_tags\tno such table\r\n");
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  EXPECT_EQ(format_log_line(t, ""), "12/31/2019 23:59:59 \r\n");
  // The message holds eight bytes but is cut at the zero byte; the line end is still added after
  // "cut".
  EXPECT_EQ(format_log_line(t, std::string("cut\0here", 8)), "12/31/2019 23:59:59 cut\r\n");
}

TEST(LogFilePath, EmptyUntilSet) { EXPECT_EQ(log_file_path(), ""); }

TEST_F(LogFileTest, AppendsLinesLiterallyAndCreatesPrivateFile) {
  // The percent sequences must reach the file as they are, which they would not if the message
  // were used as a format string.
  write_log_line("first 100% %s %d %n");
  write_log_line("second");
  const std::vector<std::string> lines = split_lines(read_file(path_));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(message_of(lines[0]), "first 100% %s %d %n");
  EXPECT_EQ(message_of(lines[1]), "second");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogFileTest, StampIsTheLocalClock) {
  // A zone far from UTC, so that a stamp from the UTC clock shows.
  time_t before = 0;
  time_t after = 0;
  {
    // POSIX zone offsets count westwards, so -5:30 means five and a half hours ahead of UTC.
    gallery_test::ScopedEnv tz("TZ", "<+0530>-5:30");
    before = time(nullptr);
    write_log_line("clock");
    after = time(nullptr);
  }

  const std::string line = read_file(path_);
  bool matched = false;
  // The clock may tick between the two readings, so every second from before to after is tried.
  for (time_t t = before; t <= after && !matched; ++t) {
    // Adding 19800 seconds and converting as UTC gives the local fields without using the local
    // conversion under test.
    const time_t shifted = t + 5 * 3600 + 30 * 60;
    std::tm utc{};
    gmtime_r(&shifted, &utc);
    char expected[64];
    snprintf(expected, sizeof(expected), "%d/%d/%d %02d:%02d:%02d clock\r\n", utc.tm_mon + 1,
             utc.tm_mday, utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    matched = line == expected;
  }
  EXPECT_TRUE(matched) << line;
}

TEST_F(LogFileTest, FileAtTheLimitIsEmptiedFirst) {
  write_file(path_, std::string(kLogFileSizeLimit, 'x'));
  write_log_line("after rotation");
  const std::string text = read_file(path_);
  const std::vector<std::string> lines = split_lines(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(message_of(lines[0]), "after rotation");
}

TEST_F(LogFileTest, FileJustBelowTheLimitIsAppendedTo) {
  // One byte below the limit still counts as room, whatever the length of the new line, so the
  // file may end up larger than the limit.
  const std::string old(kLogFileSizeLimit - 1, 'x');
  write_file(path_, old);
  write_log_line("appended");
  const std::string text = read_file(path_);
  ASSERT_GT(text.size(), old.size());
  EXPECT_EQ(text.compare(0, old.size(), old), 0);
  const std::string tail = text.substr(old.size());
  EXPECT_EQ(message_of(tail), "appended\r\n");
}

TEST_F(LogFileTest, EmptyPathWritesNothing) {
  set_log_file_path("");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  // An attempt to create a file under a relative name would land in the empty folder, where the
  // last check finds it. The old working directory is restored before that check.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  write_log_line("lost");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(LogFileTest, MissingFolderLosesTheLineQuietly) {
  set_log_file_path(dir_ + "/missing/zavo.log");
  write_log_line("lost");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// Every line from every writer arrives whole and exactly once.
void expect_all_lines(const std::string& text, const std::set<std::string>& expected) {
  // A multiset keeps duplicates, so its size reveals a line written twice, which the comparison as
  // sets would hide. A torn line shows up as an unexpected message.
  std::multiset<std::string> seen;
  for (const std::string& line : split_lines(text)) seen.insert(message_of(line));
  EXPECT_EQ(seen.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), expected);
}

// The two numbers make each message unique, and the run of forty letters, "c" for writer 2, makes
// text mixed in from another writer visible.
std::string writer_message(int writer, int i) {
  return "writer " + std::to_string(writer) + " line " + std::to_string(i) + " " +
         std::string(40, static_cast<char>('a' + writer));
}

constexpr int kWriters = 6;
constexpr int kLinesEach = 150;

TEST_F(LogFileTest, ConcurrentThreadsKeepEveryLineWhole) {
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop changes it while the threads run.
    threads.emplace_back([w] {
      for (int i = 0; i < kLinesEach; ++i) write_log_line(writer_message(w, i));
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> expected;
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kLinesEach; ++i) expected.insert(writer_message(w, i));
  expect_all_lines(read_file(path_), expected);
}

TEST_F(LogFileTest, ConcurrentProcessesKeepEveryLineWhole) {
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    // Each child gets its own copy of the memory, so a lock held inside one process cannot keep
    // the writers apart here.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kLinesEach; ++i) write_log_line(writer_message(w, i));
      // _exit skips destructors and exit handlers, so a child neither removes the shared temporary
      // folder nor goes on to run the remaining tests.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // All children must have ended before the file is read, or lines could still be missing.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> expected;
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kLinesEach; ++i) expected.insert(writer_message(w, i));
  expect_all_lines(read_file(path_), expected);
}

}  // namespace
}  // namespace gallery
