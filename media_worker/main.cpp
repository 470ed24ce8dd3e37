// bin/moorview-media: reads one request from standard input, answers it on
// standard output and exits. It runs the decoders and metadata readers on
// files from outside under limits of its own, so that a hostile file can
// crash or exhaust only this short-lived process.
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "admin/media_worker_jobs.h"
#include "admin/media_worker_protocol.h"

namespace {

// Address space for the largest image allowed (200 megapixels at 4 bytes,
// converted once more) with the libraries mapped.
constexpr rlim_t kAddressSpace = rlim_t{3} << 30;
constexpr rlim_t kCpuSeconds = 30;
constexpr size_t kMaxRequest = 1u << 20;

void limit(int resource, rlim_t value) {
  const rlimit wanted{value, value};
  setrlimit(resource, &wanted);
}

void set_limits() {
#if !defined(__SANITIZE_ADDRESS__)
  // The address sanitizer reserves terabytes of shadow memory; its own
  // allocator limits stand in for this one in that build.
  limit(RLIMIT_AS, kAddressSpace);
#endif
  limit(RLIMIT_CPU, kCpuSeconds);
  limit(RLIMIT_CORE, 0);
  limit(RLIMIT_FSIZE, 0);  // the worker writes no file
}

bool read_request(std::string* bytes) {
  char buffer[4096];
  while (true) {
    const ssize_t got = read(0, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) return false;
    bytes->append(buffer, static_cast<size_t>(got));
    if (bytes->size() > kMaxRequest) return false;
  }
}

bool write_reply(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(1, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

int main() {
  set_limits();
  std::string bytes;
  std::vector<std::string> request;
  if (!read_request(&bytes) || !gallery::decode_worker_message(bytes, &request)) return 2;
  const std::vector<std::string> reply = gallery::run_media_worker_job(request);
  return write_reply(gallery::encode_worker_message(reply)) ? 0 : 3;
}
