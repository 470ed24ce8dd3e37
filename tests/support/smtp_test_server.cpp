/*
 * Runs a Python script as a child process and deals with it through two pipes and a folder. The
 * constructor starts the script and reads the port from its first line of output; messages() reads
 * the mails as numbered files. The write end of the child's standard input stays open for the
 * object's life, and closing it is the signal to stop. After a failed start port_ is not above 0
 * and error() has the reason.
 */
#include "support/smtp_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace gallery_test {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

std::string script_path() { return std::string(TEST_SOURCE_DIR) + "/support/smtp_test_server.py"; }

}  // namespace

SmtpTestServer::SmtpTestServer() {
  if (folder_.path().empty()) {
    error_ = "no temporary folder";
    return;
  }
  int in_pipe[2], out_pipe[2];
  // Close-on-exec leaves the child just the two ends copied to 0 and 1. If it also inherited
  // in_pipe[1], its input would not end when the destructor closes that pipe here.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::string script = script_path();
  std::string folder = folder_.path();
  char* argv[] = {const_cast<char*>(kPython), const_cast<char*>(script.c_str()),
                  const_cast<char*>(folder.c_str()), nullptr};
  int rc = posix_spawn(&pid_, kPython, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the child's ends closed on this side, read reports the end of output when the child exits
  // early.
  close(in_pipe[0]);
  close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  if (rc != 0) {
    pid_ = -1;
    close(out_pipe[0]);
    error_ = "cannot start " + std::string(kPython);
    return;
  }
  // The first line is the port; give the server ten seconds to start.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_pipe[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[64];
    ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  port_ = atoi(line.c_str());
  if (port_ <= 0) error_ = "the SMTP server did not start (is python3-aiosmtpd installed?)";
}

SmtpTestServer::~SmtpTestServer() {
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the server stops at the end of its input
  if (pid_ > 0) {
    // Up to 50 waits of 20 ms, about a second, for the child to leave by itself. It is reaped
    // after SIGKILL too, so no zombie stays.
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::vector<std::string> SmtpTestServer::messages(size_t at_least, int wait_ms) const {
  std::vector<std::string> found;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (true) {
    found.clear();
    // Numbers start at 1, and the first missing file ends the list.
    for (size_t n = 1;; ++n) {
      std::ifstream in(folder_.path() + "/mail-" + std::to_string(n) + ".eml", std::ios::binary);
      if (!in) break;
      std::ostringstream text;
      text << in.rdbuf();
      found.push_back(text.str());
    }
    if (found.size() >= at_least || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace gallery_test
