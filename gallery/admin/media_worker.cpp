/*
 * Runs one media job in a separate worker process and brings its answer back as a list of strings.
 * run_media_worker finds the program, starts it with one pipe on its standard input and another on
 * its standard output, sends the encoded request, reads the answer until the stream ends or the
 * deadline passes, and then reaps the child. The test setters change process-wide state that later
 * runs read: the program path under a mutex, the in-process switch and the timeout as atomics.
 */
#include "admin/media_worker.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "admin/media_worker_jobs.h"
#include "admin/media_worker_protocol.h"

extern char** environ;

namespace gallery {
namespace {

constexpr char kWorkerName[] = "moorview-media";

struct WorkerSettings {
  std::mutex mutex;
  std::string path;  // "" for the default
};

// Built on first use, so a call made during static initialization still finds a constructed mutex.
WorkerSettings& settings() {
  static WorkerSettings instance;
  return instance;
}

std::atomic<bool> g_in_process{false};
// 0 or less selects kWorkerTimeoutMs.
std::atomic<int> g_timeout_ms{0};

// Sets the descriptor to -1, so a second call does nothing and cannot close a number that has been
// reused meanwhile.
void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Writes all of `bytes`; a worker that died early gives EPIPE, never a
// SIGPIPE that would end this process.
bool write_all(int fd, const std::string& bytes) {
  // A SIGPIPE from write goes to the writing thread, so blocking it in this thread is enough and
  // leaves the others alone.
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  size_t done = 0;
  bool broken = false;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      broken = true;
      break;
    }
    done += static_cast<size_t>(put);
  }
  if (broken && errno == EPIPE) {
    // Take the pending signal before it is unblocked.
    const timespec none{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return !broken;
}

// Reads until the end of the stream or the deadline; false on timeout, a
// read error or a message over the limit.
bool read_all(int fd, std::chrono::steady_clock::time_point deadline, std::string* bytes) {
  char buffer[65536];
  while (true) {
    // Worked out anew each round, so interrupted calls and an answer arriving in small pieces
    // cannot stretch the deadline. Less than a whole millisecond counts as none left.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    // The stream ends only when no process holds its write end any more, which is why
    // run_media_worker closes its own copy before reading.
    if (got == 0) return true;
    // Checked before appending, so the collected answer never grows past the limit.
    if (bytes->size() + static_cast<size_t>(got) > kMaxWorkerMessage) return false;
    bytes->append(buffer, static_cast<size_t>(got));
  }
}

// Starts the worker with its standard input and output on the pipes and no
// other descriptor of this process (databases, sockets) open in it.
int spawn_worker(const std::string& program, int input, int output, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  // The actions run in order: the pipes are already on 0 and 1 when everything from 3 up is
  // closed. Standard error stays shared with this process.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  // A blocked mask and ignored signals would both survive the exec, so the worker starts with
  // nothing blocked and default handling.
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  const int rc = posix_spawn(pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

// Waits for the worker to end; true when it exited with 0.
bool reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string media_worker_path() {
  {
    std::lock_guard<std::mutex> hold(settings().mutex);
    if (!settings().path.empty()) return settings().path;
  }
  // The default is the file next to the library or executable that contains this function, with
  // links resolved: code loaded from "/opt/g/host.so" gives "/opt/g/moorview-media".
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&media_worker_path), &info) == 0 ||
      info.dli_fname == nullptr) {
    return "";
  }
  char* resolved = realpath(info.dli_fname, nullptr);
  if (resolved == nullptr) return "";
  std::string self = resolved;
  free(resolved);
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return "";
  return self.substr(0, slash + 1) + kWorkerName;
}

void set_media_worker_path_for_tests(const std::string& path) {
  std::lock_guard<std::mutex> hold(settings().mutex);
  settings().path = path;
}

void set_media_worker_in_process_for_tests(bool in_process) { g_in_process = in_process; }

void set_media_worker_timeout_for_tests(int milliseconds) { g_timeout_ms = milliseconds; }

int run_media_worker(const std::vector<std::string>& request, std::vector<std::string>* reply) {
  reply->clear();
  if (g_in_process) {
    *reply = run_media_worker_job(request);
    return kWorkerDone;
  }
  const std::string program = media_worker_path();
  if (program.empty() || access(program.c_str(), X_OK) != 0) return kWorkerMissing;
  int to_worker[2];
  int from_worker[2];
  if (pipe2(to_worker, O_CLOEXEC) != 0) return kWorkerMissing;
  if (pipe2(from_worker, O_CLOEXEC) != 0) {
    close(to_worker[0]);
    close(to_worker[1]);
    return kWorkerMissing;
  }
  pid_t pid = -1;
  const int spawned = spawn_worker(program, to_worker[0], from_worker[1], &pid);
  // The child has its own copies. With these left open here, a dead worker would cause neither
  // EPIPE on writing nor an end of stream on reading.
  close_fd(&to_worker[0]);
  close_fd(&from_worker[1]);
  if (spawned != 0) {
    close_fd(&to_worker[1]);
    close_fd(&from_worker[0]);
    return kWorkerMissing;
  }
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(g_timeout_ms > 0 ? g_timeout_ms.load() : kWorkerTimeoutMs);
  const bool sent = write_all(to_worker[1], encode_worker_message(request));
  // Ends the worker's standard input, which marks the end of the request.
  close_fd(&to_worker[1]);
  std::string answer;
  const bool answered = sent && read_all(from_worker[0], deadline, &answer);
  close_fd(&from_worker[0]);
  // Must come before reap, which would otherwise wait without limit for a hung worker. The pid is
  // still ours, as it has not been reaped yet.
  if (!answered) kill(pid, SIGKILL);
  const bool exited_cleanly = reap(pid);
  // An answer counts only when it is complete, the exit status is 0, and it decodes to at least
  // one string; otherwise the caller gets an empty reply.
  if (!answered || !exited_cleanly || !decode_worker_message(answer, reply) || reply->empty()) {
    reply->clear();
    return kWorkerFailed;
  }
  return kWorkerDone;
}

}  // namespace gallery
