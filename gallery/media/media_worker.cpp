#include "media/media_worker.h"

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

#include "media/media_worker_jobs.h"
#include "media/media_worker_protocol.h"
#include "platform/root_folder.h"

extern char** environ;

namespace gallery {
namespace {

constexpr char kWorkerName[] = "moorview-media";

std::atomic<bool> g_in_process{false};

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// moorview-media in the folder of the code that holds this function.
std::string default_worker_path() { return platform::beside_own_binary(kWorkerName); }

// Writes all of `bytes`; a worker that died early gives EPIPE, never a
// SIGPIPE that would end this process.
bool write_all(int fd, const std::string& bytes) {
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

// Reads exactly `size` bytes before the deadline.
bool read_exactly(int fd, size_t size, std::chrono::steady_clock::time_point deadline,
                  std::string* bytes) {
  bytes->resize(size);
  size_t done = 0;
  while (done < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = read(fd, bytes->data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// One framed message before the deadline.
bool read_frame(int fd, std::chrono::steady_clock::time_point deadline, std::string* message) {
  std::string head;
  if (!read_exactly(fd, kFrameHeadSize, deadline, &head)) return false;
  const uint64_t length = frame_length(head);
  return length <= kMaxWorkerMessage &&
         read_exactly(fd, static_cast<size_t>(length), deadline, message);
}

// Starts the worker with its standard input and output on the pipes and no
// other descriptor of this process (databases, sockets) open in it.
int spawn_worker(const std::string& program, int input, int output, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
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

// The running worker: its process and the two ends of its pipes.
class WorkerProcess {
 public:
  // Destroyed when the library is unloaded or the process exits, after the
  // last request: the idle worker is then ended and reaped.
  static WorkerProcess& instance() {
    static WorkerProcess process;
    return process;
  }
  ~WorkerProcess() { stop(); }

  int run(const std::vector<std::string>& request, std::vector<std::string>* reply) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (pid_ < 0) {
      const int started = start();
      if (started != kWorkerDone) return started;
    }
    const int timeout = timeout_ms_ > 0 ? timeout_ms_.load() : kWorkerTimeoutMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    std::string answer;
    if (!write_all(to_worker_, frame_worker_message(request)) ||
        !read_frame(from_worker_, deadline, &answer) || !decode_worker_message(answer, reply) ||
        reply->empty()) {
      reply->clear();
      stop();
      return kWorkerFailed;
    }
    if (++jobs_ >= kJobsPerWorker || (*reply)[0] != kWorkerStatusOk) stop();
    return kWorkerDone;
  }

  std::string path() {
    std::lock_guard<std::mutex> hold(mutex_);
    return path_;
  }

  void set_path(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    stop();
    path_ = path;
  }

  std::atomic<int> timeout_ms_{0};

 private:
  WorkerProcess() = default;

  int start() {
    const std::string program = path_.empty() ? default_worker_path() : path_;
    if (program.empty() || access(program.c_str(), X_OK) != 0) return kWorkerMissing;
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return kWorkerMissing;
    if (pipe2(output, O_CLOEXEC) != 0) {
      close(input[0]);
      close(input[1]);
      return kWorkerMissing;
    }
    const int spawned = spawn_worker(program, input[0], output[1], &pid_);
    close(input[0]);
    close(output[1]);
    to_worker_ = input[1];
    from_worker_ = output[0];
    jobs_ = 0;
    if (spawned != 0) {
      pid_ = -1;
      stop();
      return kWorkerMissing;
    }
    return kWorkerDone;
  }

  // Ends the worker at once (it may be stuck in a job) and reaps it.
  void stop() {
    close_fd(&to_worker_);
    close_fd(&from_worker_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  std::mutex mutex_;
  std::string path_;  // "" for the default
  pid_t pid_ = -1;
  int to_worker_ = -1;
  int from_worker_ = -1;
  int jobs_ = 0;
};

}  // namespace

std::string media_worker_path() {
  const std::string path = WorkerProcess::instance().path();
  return path.empty() ? default_worker_path() : path;
}

void set_media_worker_path_for_tests(const std::string& path) {
  WorkerProcess::instance().set_path(path);
}

void set_media_worker_in_process_for_tests(bool in_process) { g_in_process = in_process; }

void set_media_worker_timeout_for_tests(int milliseconds) {
  WorkerProcess::instance().timeout_ms_ = milliseconds;
}

int run_media_worker(const std::vector<std::string>& request, std::vector<std::string>* reply) {
  reply->clear();
  if (g_in_process) {
    *reply = run_media_worker_job(request);
    return kWorkerDone;
  }
  return WorkerProcess::instance().run(request, reply);
}

}  // namespace gallery
