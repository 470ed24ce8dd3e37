// bin/moorview-media: answers requests from standard input on standard
// output, one after another, until its input ends. It runs the decoders and
// metadata readers on files from outside under limits of its own, so that a
// hostile file can crash or exhaust only this process; the gallery starts a
// fresh one after any failure or refused file. It holds only its two pipes
// (and /dev/null as its standard error), and enters its sandbox
// (worker_sandbox.h) before it reads a request.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "media/media_worker_jobs.h"
#include "media/media_worker_protocol.h"
#include "media_worker/worker_sandbox.h"

namespace {

// Address space for the largest image allowed (200 megapixels at 4 bytes,
// converted once more) with the libraries mapped.
constexpr rlim_t kAddressSpace = rlim_t{3} << 30;
// A cover job carries the stored image itself.
constexpr size_t kMaxRequest = gallery::kMaxWorkerMessage;

void set_limits() {
#if !defined(__SANITIZE_ADDRESS__)
  // The address sanitizer reserves terabytes of shadow memory; its own
  // allocator limits stand in for this one in that build.
  const rlimit memory{kAddressSpace, kAddressSpace};
  setrlimit(RLIMIT_AS, &memory);
#endif
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  setrlimit(RLIMIT_FSIZE, &none);  // the worker writes no file
}

// The processor time left to the next job: what was used so far plus the
// job's own share (SIGXCPU ends the process beyond it).
void limit_next_job(const std::vector<std::string>& request) {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  const rlim_t seconds = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
  const int share = gallery::worker_job_seconds(request.empty() ? "" : request[0]);
  const rlimit cpu{seconds + static_cast<rlim_t>(share), RLIM_INFINITY};
  setrlimit(RLIMIT_CPU, &cpu);
}

// Exactly `size` bytes; false at the end of the input or on an error.
bool read_exactly(size_t size, std::string* bytes) {
  bytes->resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(0, bytes->data() + done, size - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool write_all(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(1, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

// Memory freed after a job stays with the process for the next one: on a
// fresh mapping every page of every decode buffer would fault in again,
// which cost more than the decoding itself.
void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
}

int main() {
  set_limits();
  keep_freed_memory();
  if (!media_worker::enter_worker_sandbox()) return 4;
  std::string head;
  std::string bytes;
  std::vector<std::string> request;
  while (read_exactly(gallery::kFrameHeadSize, &head)) {
    const uint64_t length = gallery::frame_length(head);
    if (length > kMaxRequest || !read_exactly(static_cast<size_t>(length), &bytes) ||
        !gallery::decode_worker_message(bytes, &request)) {
      return 2;
    }
    limit_next_job(request);
    if (!write_all(gallery::frame_worker_message(gallery::run_media_worker_job(request)))) {
      return 3;
    }
  }
  return 0;
}
