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
#include <condition_variable>
#include <memory>
#include <mutex>

#include "media/media_worker_jobs.h"
#include "media/media_worker_protocol.h"
#include "platform/root_folder.h"
#include "platform/usable_cores.h"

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
// other descriptor of this process (databases, sockets, its standard error)
// open in it: its standard error is /dev/null.
int spawn_worker(const std::string& program, int input, int output, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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

// How one attempt at a job ended.
enum class Attempt { kAnswered, kMissing, kTimedOut, kBroken };

// One worker process: its process and the two ends of its pipes. Used by
// one job at a time (the pool hands it out).
class WorkerProcess {
 public:
  ~WorkerProcess() { stop(); }

  // One job on this worker. A worker that has served jobs before may have
  // died while idle (killed, out of memory): when it fails at once rather
  // than running out of time, the job is tried once more on a fresh one,
  // so that only a file that ends a fresh worker is refused.
  int run(const std::string& program, int timeout_ms, const std::vector<std::string>& request,
          std::vector<std::string>* reply) {
    const bool reused = pid_ > 0;
    Attempt attempt = run_once(program, timeout_ms, request, reply);
    if (attempt == Attempt::kBroken && reused) {
      attempt = run_once(program, timeout_ms, request, reply);
    }
    if (attempt == Attempt::kMissing) return kWorkerMissing;
    return attempt == Attempt::kAnswered ? kWorkerDone : kWorkerFailed;
  }

  pid_t pid() const { return pid_; }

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

 private:
  Attempt run_once(const std::string& program, int timeout_ms,
                   const std::vector<std::string>& request, std::vector<std::string>* reply) {
    reply->clear();
    if (pid_ < 0 && !start(program)) return Attempt::kMissing;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string answer;
    bool answered = write_all(to_worker_, frame_worker_message(request)) &&
                    read_frame(from_worker_, deadline, &answer) &&
                    decode_worker_message(answer, reply) && !reply->empty();
    if (!answered) {
      const bool timed_out = std::chrono::steady_clock::now() >= deadline;
      reply->clear();
      stop();
      return timed_out ? Attempt::kTimedOut : Attempt::kBroken;
    }
    // A frame grab leaves the media libraries it loaded, and their state,
    // in the worker: the next job gets a fresh one.
    if (++jobs_ >= kJobsPerWorker || (*reply)[0] != kWorkerStatusOk ||
        request[0] == kWorkerVideoThumbnail) {
      stop();
    }
    return Attempt::kAnswered;
  }

  bool start(const std::string& program) {
    if (program.empty() || access(program.c_str(), X_OK) != 0) return false;
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    if (pipe2(output, O_CLOEXEC) != 0) {
      close(input[0]);
      close(input[1]);
      return false;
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
      return false;
    }
    return true;
  }

  pid_t pid_ = -1;
  int to_worker_ = -1;
  int from_worker_ = -1;
  int jobs_ = 0;
};

// The workers, one per usable core, each running one job at a time: jobs
// of several requests (a folder import with several files in flight) run
// side by side, and a job waits only when every worker is busy.
class WorkerPool {
 public:
  // Destroyed when the library is unloaded or the process exits, after the
  // last request: the idle workers are then ended and reaped.
  static WorkerPool& instance() {
    static WorkerPool pool;
    return pool;
  }

  int run(const std::vector<std::string>& request, std::vector<std::string>* reply) {
    std::string program;
    WorkerProcess* worker = take(&program);
    const int seam = timeout_ms_.load();
    const int timeout =
        seam > 0 ? seam : worker_job_seconds(request.empty() ? "" : request[0]) * 1000;
    const int rc = worker->run(program, timeout, request, reply);
    give_back(worker);
    return rc;
  }

  // Waits for the running jobs, then stops every worker.
  void set_path(const std::string& path) {
    std::unique_lock<std::mutex> hold(mutex_);
    freed_.wait(hold, [this] { return idle_.size() == workers_.size(); });
    for (auto& worker : workers_) worker->stop();
    path_ = path;
  }

  std::vector<int> pids() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<int> found;
    for (auto& worker : workers_) {
      if (worker->pid() > 0) found.push_back(worker->pid());
    }
    return found;
  }

  std::atomic<int> timeout_ms_{0};

 private:
  WorkerPool() = default;

  WorkerProcess* take(std::string* program) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (workers_.empty()) {
      const int cores = platform::usable_cores();
      for (int i = 0; i < cores; ++i) {
        workers_.push_back(std::make_unique<WorkerProcess>());
        idle_.push_back(workers_.back().get());
      }
    }
    freed_.wait(hold, [this] { return !idle_.empty(); });
    // The most recently used first: a running worker before a fresh start.
    WorkerProcess* worker = idle_.back();
    idle_.pop_back();
    *program = path_.empty() ? default_worker_path() : path_;
    return worker;
  }

  void give_back(WorkerProcess* worker) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      idle_.push_back(worker);
    }
    freed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable freed_;
  std::string path_;  // "" for the default
  std::vector<std::unique_ptr<WorkerProcess>> workers_;
  std::vector<WorkerProcess*> idle_;
};

}  // namespace

void set_media_worker_path_for_tests(const std::string& path) {
  WorkerPool::instance().set_path(path);
}

void set_media_worker_in_process_for_tests(bool in_process) { g_in_process = in_process; }

void set_media_worker_timeout_for_tests(int milliseconds) {
  WorkerPool::instance().timeout_ms_ = milliseconds;
}

int run_media_worker(const std::vector<std::string>& request, std::vector<std::string>* reply) {
  reply->clear();
  if (g_in_process) {
    *reply = run_media_worker_job(request);
    return kWorkerDone;
  }
  return WorkerPool::instance().run(request, reply);
}

std::vector<int> media_worker_pids_for_tests() { return WorkerPool::instance().pids(); }

}  // namespace gallery
