/*
 * Checks from inside a real process what the worker's sandbox permits and refuses. The limits
 * cannot be lifted once set, so a forked child enters the sandbox, tries each operation and sends
 * one bit per expected outcome through a pipe. The parent turns the bits into test expectations,
 * which keeps the test program itself unrestricted.
 */
#include "media_worker/worker_sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace gallery_test {
namespace {

void* nothing(void*) { return nullptr; }

// What a sandboxed process may still do, one bit per refusal or success
// that went as it should.
int probe_sandbox(const std::string& readable, const std::string& folder) {
  // Bit 0 alone stands for a sandbox that was not entered; every case in the parent then fails and
  // prints (1).
  if (!media_worker::enter_worker_sandbox()) return 1;
  int good = 0;
  // prctl itself is filtered: the status file tells.
  const int status = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  // Zeroed and read one byte short, so the text is always terminated for strstr.
  char text[4096] = {};
  if (status >= 0 && read(status, text, sizeof text - 1) > 0 &&
      strstr(text, "NoNewPrivs:\t1\n") != nullptr) {
    good |= 1 << 1;
  }
  const int fd = open(readable.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) good |= 1 << 2;
  const std::string written = folder + "/written";
  // Only EPERM counts, so a failure for another reason, such as a missing folder, is not taken for
  // a refusal.
  if (open(written.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600) < 0 && errno == EPERM) {
    good |= 1 << 3;
  }
  if (socket(AF_INET, SOCK_STREAM, 0) < 0 && errno == EPERM) good |= 1 << 4;
  if (socket(AF_UNIX, SOCK_STREAM, 0) < 0 && errno == EPERM) good |= 1 << 5;
  const pid_t child = fork();
  // If the fork does succeed, the new process must end here, or it would run the remaining probes
  // and write a second result.
  if (child == 0) _exit(0);
  if (child < 0 && errno == EPERM) good |= 1 << 6;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, nothing, nullptr) == 0 &&
      pthread_join(thread, nullptr) == 0) {
    good |= 1 << 7;
  }
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  // This probe has to come last: a successful execv replaces the process, and the collected bits
  // would never be sent.
  if (execv("/bin/true", argv) < 0 && errno == EPERM) good |= 1 << 8;
  return good;
}

TEST(WorkerSandboxTest, ReadsAndThreadsPassNetworkWritesAndProcessesDoNot) {
  TempFolder temp("sandbox-test-");
  const std::string readable = temp.write("readable", "bytes");
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int good = probe_sandbox(readable, temp.path());
    (void)!write(pipe_ends[1], &good, sizeof good);
    // Leaves without running the destructor of temp or the test program's exit handlers, which
    // belong to the parent.
    _exit(0);
  }
  // With its own write end closed, the parent's read ends instead of hanging if the child dies
  // before writing.
  close(pipe_ends[1]);
  int good = 0;
  EXPECT_EQ(read(pipe_ends[0], &good, sizeof good), static_cast<ssize_t>(sizeof good));
  close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  const struct {
    int bit;
    const char* what;
  } cases[] = {
      {1, "no new privileges"},
      {2, "a file opened for reading"},
      {3, "a file opened for writing is refused"},
      {4, "an internet socket is refused"},
      {5, "a local socket is refused"},
      {6, "a new process is refused"},
      {7, "a thread starts"},
      {8, "another program is refused"},
  };
  for (const auto& c : cases) EXPECT_TRUE(good & (1 << c.bit)) << c.what << " (" << good << ")";
  EXPECT_FALSE(std::filesystem::exists(temp.path() + "/written"));
}

}  // namespace
}  // namespace gallery_test
