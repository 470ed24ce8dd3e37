// First frame of a 10 s 1080p H.264 clip: the frame grabber in process and
// in a process of its own, against `ffmpeg -frames:v 1` writing the same
// full-range I420 frame, side by side in one run (runs interleaved so that
// machine load weighs on all three alike).
//
//   build/bench/framegrab_bench [runs]
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framegrab/framegrab_api.h"

// Makes a test clip with ffmpeg, then times three ways of getting its first frame and prints each
// median and its ratio to ffmpeg's. The program plays two roles: started normally it drives the
// runs, and started with --grab it is the child that loads the library and grabs once. The child
// reports through its exit status, which run() turns into a bool. A failed grab or command ends
// the benchmark, so the medians cover complete rounds.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool run(std::vector<std::string> args) {
  // The pointers refer to the strings in args, a by-value copy that outlives the wait below; the
  // list must end in a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // A child killed by a signal counts as failed, just like a nonzero exit status.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

save_first_sample_as_jpg_fn load_grabber() {
  void* library = dlopen(FRAMEGRAB_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", FRAMEGRAB_LIBRARY_PATH, dlerror());
    return nullptr;
  }
  // dlsym gives null when the symbol is absent, so callers test the result before using it.
  return reinterpret_cast<save_first_sample_as_jpg_fn>(dlsym(library, "save_first_sample_as_jpg"));
}

// One grab; true when a 1920 x 1080 frame came.
bool grab_once(save_first_sample_as_jpg_fn grab, const std::string& clip) {
  int width = 0, height = 0;
  uint8_t* frame = nullptr;
  const int32_t rc = grab(clip.c_str(), nullptr, &width, &height, &frame);
  free(frame);
  return rc == 0 && frame != nullptr && width == 1920 && height == 1080;
}

double milliseconds_of(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // Needs at least one value. With 15 values this is values[7]; with 4 it is the mean of values[1]
  // and values[2].
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The child mode: load the library, grab once, exit.
  if (argc == 3 && std::string(argv[1]) == "--grab") {
    save_first_sample_as_jpg_fn grab = load_grabber();
    return grab != nullptr && grab_once(grab, argv[2]) ? 0 : 1;
  }
  // atoi gives 0 for text that is no number, which becomes 3 runs.
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;

  std::string folder = (std::filesystem::temp_directory_path() / "framegrab-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the paths below can only be built afterwards.
  if (mkdtemp(folder.data()) == nullptr) return 1;
  const std::string clip = folder + "/clip.mp4";
  const std::string raw = folder + "/frame.yuv";
  std::printf("making a 10 s 1920x1080 H.264 clip...\n");
  if (!run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=s=1920x1080:r=30:d=10", "-c:v", "libx264", "-preset", "fast", "-pix_fmt",
            "yuv420p", clip})) {
    std::fprintf(stderr, "ffmpeg failed (is it installed? tools/bootstrap)\n");
    return 1;
  }
  save_first_sample_as_jpg_fn grab = load_grabber();
  // This untimed grab also keeps library loading out of the in-process figures, while each child
  // pays for it within its time.
  if (grab == nullptr || !grab_once(grab, clip)) {
    std::fprintf(stderr, "the frame grabber gives no 1920x1080 frame\n");
    return 1;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  std::vector<double> in_process, own_process, ffmpeg;
  for (int i = 0; i < runs; ++i) {
    Clock::time_point start = Clock::now();
    if (!grab_once(grab, clip)) return 1;
    in_process.push_back(milliseconds_of(start));

    start = Clock::now();
    if (!run({self, "--grab", clip})) return 1;
    own_process.push_back(milliseconds_of(start));

    start = Clock::now();
    // Each round writes the same raw file, so -y is needed from the second round on.
    if (!run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip, "-frames:v", "1",
              "-pix_fmt", "yuvj420p", "-f", "rawvideo", raw})) {
      return 1;
    }
    ffmpeg.push_back(milliseconds_of(start));
  }
  std::filesystem::remove_all(folder);

  // Ratios below 1 mean faster than ffmpeg: 50 ms against 100 ms prints 0.50x.
  const double anchor = median(ffmpeg);
  std::printf("first frame of a 10 s 1080p H.264 clip, median of %d runs:\n", runs);
  std::printf("  frame grabber, in process         %8.1f ms  (%.2fx)\n", median(in_process),
              median(in_process) / anchor);
  std::printf("  frame grabber, own process        %8.1f ms  (%.2fx)\n", median(own_process),
              median(own_process) / anchor);
  std::printf("  ffmpeg -frames:v 1 (raw yuvj420p) %8.1f ms  (1.00x)\n", anchor);
  std::printf("target: at most 1.0x\n");
  return 0;
}
