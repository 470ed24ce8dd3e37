/*
 * Starts programs through posix_spawn with a set signal state and, on request, standard output
 * joined to standard error. run_and_wait reaps the child it starts; a direct caller of spawn_child
 * gets the pid and has to reap it.
 */
#include "child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace gallery::host {

int spawn_child(const std::vector<std::string>& argv, bool search_path, int* pid,
                bool output_to_stderr) {
  if (argv.empty()) return EINVAL;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The host blocks SIGINT and SIGTERM for its signal thread; the child must
  // not inherit that mask.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default explicitly.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  // These pointers borrow argv's strings, which must stay unchanged until the spawn returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The host's standard output carries only its own address line.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output_to_stderr) posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t child = 0;
  int rc = search_path ? posix_spawnp(&child, args[0], &actions, &attr, args.data(), environ)
                       : posix_spawn(&child, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc == 0) *pid = child;
  return rc;
}

int run_and_wait(const std::vector<std::string>& argv) {
  int pid = 0;
  if (spawn_child(argv, false, &pid, true) != 0) return -1;
  int status = 0;
  // A signal handler may interrupt the wait; giving up then would leave the child unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // Exit code 3 gives 3; a child killed by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace gallery::host
