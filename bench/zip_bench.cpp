// The listing's zip archive at 1, 2 and all cores against Info-ZIP's
// `zip -5` and 7-Zip's `7z a -tzip -mx=5` (on one thread and on all cores),
// side by side in one run on the same 200 JPEGs: the gallery's build (the
// writer under the archive build of the index page, deflate level 5,
// entries deflated in parallel and written in order) and the two programs,
// each run in turn, several rounds, on files already in the page cache.
// Prints each round, then the median time and throughput of each, their
// ratio to `zip -5`, and whether the gallery's archives are byte for byte
// the same at every number of threads.
//
// Target: the gallery on one thread at least Info-ZIP's throughput, and its
// throughput growing with the cores.
//
// Installs Info-ZIP's zip and 7-Zip (apt-get) when they are missing; runs
// without 7-Zip when it cannot be installed.
//
// Usage: zip_bench [rounds [width height]]   (default 5 rounds of 1600 x 1200 photos)
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "platform/root_folder.h"
#include "platform/usable_cores.h"
#include "site/zip/zip_build.h"
#include "storage/records.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench_timing::Clock;

constexpr int kImages = 200;

// Runs a program found on PATH, its output discarded; its exit status, or
// -1 when it cannot run.
int run(const std::vector<std::string>& args, const std::string& folder = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool have(const char* program) {
  return run({"sh", "-c", std::string("command -v ") + program + " >/dev/null"}) == 0;
}

bool install(const char* package) {
  std::vector<std::string> prefix;
  if (geteuid() != 0) prefix.push_back("sudo");
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), prefix.begin(), prefix.end());
    return args;
  };
  std::fprintf(stderr, "zip_bench: installing %s\n", package);
  run(with({"apt-get", "update", "-qq"}));
  return run(with({"apt-get", "install", "-y", "-qq", "--no-install-recommends", package})) == 0;
}

// Photo-like pictures: gradients with grain, so that the JPEG data is as
// dense as a camera's.
std::vector<std::string> make_photos(const std::string& folder, int width, int height) {
  fs::create_directories(folder);
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
  std::mt19937 rng(7);
  tjhandle encoder = tjInitCompress();
  std::vector<std::string> names;
  for (int i = 0; i < kImages; ++i) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
        int grain = static_cast<int>(rng() & 31);
        p[0] = static_cast<unsigned char>((x * 255 / width + i * 7 + grain) & 255);
        p[1] = static_cast<unsigned char>((y * 255 / height + grain) & 255);
        p[2] = static_cast<unsigned char>(((x ^ y) + i + grain) & 255);
      }
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 92,
                0);
    char name[32];
    std::snprintf(name, sizeof name, "img%03d.jpg", i);
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<char*>(jpeg), static_cast<std::streamsize>(size));
    tjFree(jpeg);
    names.push_back(name);
  }
  tjDestroy(encoder);
  return names;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One contender: a name, how it runs, its times and its archive.
struct Contender {
  std::string name;
  std::vector<std::string> command;  // empty: the gallery's build
  int threads = 0;
  std::string archive;
  std::vector<double> ms;
  bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  int width = argc > 3 ? atoi(argv[2]) : 1600;
  int height = argc > 3 ? atoi(argv[3]) : 1200;
  if (!have("zip") && !(install("zip") && have("zip"))) {
    std::fprintf(stderr, "zip_bench: Info-ZIP zip is missing and could not be installed\n");
    return 1;
  }
  const bool seven_zip = have("7z") || (install("p7zip-full") && have("7z"));
  if (!seven_zip) std::fprintf(stderr, "zip_bench: 7-Zip could not be installed; run without it\n");
  // "All cores" are those this process may run on (taskset narrows them).
  const int cores = gallery::platform::usable_cores();

  char pattern[] = "/tmp/zip-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string root = pattern;
  const std::string uploads = root + "/data/public/_upload";
  const std::string album = uploads + "/album";
  gallery::platform::set_folders_for_tests(root, root + "/user");
  std::vector<std::string> names = make_photos(album, width, height);
  std::vector<gallery::ImageRecord> records;
  uint64_t bytes = 0;
  for (const std::string& name : names) {
    gallery::ImageRecord record;
    record.path = "/_upload/album/" + name;
    record.file = name;
    records.push_back(record);
    bytes += fs::file_size(album + "/" + name);
  }
  const double megabytes = static_cast<double>(bytes) / 1e6;
  std::printf("zip of %d JPEGs (%d x %d), %.1f MB, %d rounds, %d cores\n", kImages, width, height,
              megabytes, rounds, cores);

  std::vector<std::string> files;
  for (const std::string& name : names) files.push_back("album/" + name);
  std::vector<Contender> contenders;
  for (int threads : {1, 2, cores}) {
    if (threads == 2 && cores < 2) continue;
    if (threads == cores && cores <= 2 && threads != 1) continue;
    Contender c;
    c.name = "gallery, " + std::to_string(threads) + " thread" + (threads == 1 ? "" : "s");
    c.threads = threads;
    c.archive = root + "/gallery-" + std::to_string(threads) + ".zip";
    contenders.push_back(c);
  }
  auto program = [&](const std::string& name, std::vector<std::string> command,
                     const std::string& archive) {
    command.insert(command.end(), files.begin(), files.end());
    Contender c;
    c.name = name;
    c.command = command;
    c.archive = archive;
    contenders.push_back(c);
  };
  program("zip -5 (Info-ZIP)", {"zip", "-q", "-5", root + "/info-zip.zip"}, root + "/info-zip.zip");
  if (seven_zip) {
    program("7z -tzip -mx=5, 1 thread",
            {"7z", "a", "-bd", "-tzip", "-mx=5", "-mmt=1", root + "/7z-1.zip"}, root + "/7z-1.zip");
    program("7z -tzip -mx=5, all cores", {"7z", "a", "-bd", "-tzip", "-mx=5", root + "/7z-all.zip"},
            root + "/7z-all.zip");
  }

  // Every file read once, so that all read from the page cache.
  gallery::build_listing_zip("public", records, cores);
  const std::string ours = gallery::zip_archive_path("public");
  for (int round = 0; round < rounds; ++round) {
    std::printf("  round %d:", round + 1);
    for (Contender& c : contenders) {
      fs::remove(c.archive);
      const Clock::time_point start = Clock::now();
      if (c.command.empty()) {
        c.failed = gallery::build_listing_zip("public", records, c.threads) != "ok" || c.failed;
        c.ms.push_back(bench_timing::ms_since(start));
        fs::rename(ours, c.archive);
      } else {
        c.failed = run(c.command, uploads) != 0 || c.failed;
        c.ms.push_back(bench_timing::ms_since(start));
      }
      std::printf(" %s %.0f ms;", c.name.c_str(), c.ms.back());
    }
    std::printf("\n");
  }

  double anchor = 0;
  for (const Contender& c : contenders)
    if (c.name.rfind("zip -5", 0) == 0) anchor = bench_timing::median(c.ms);
  for (const Contender& c : contenders) {
    const double ms = bench_timing::median(c.ms);
    std::printf(
        "%-28s median %7.0f ms, %6.1f MB/s, archive %.1f MB, %.2fx the throughput of "
        "zip -5%s\n",
        c.name.c_str(), ms, megabytes / (ms / 1000),
        static_cast<double>(fs::file_size(c.archive)) / 1e6, anchor / ms,
        c.failed ? " (FAILED)" : "");
  }
  const std::string one_thread = file_bytes(contenders.front().archive);
  bool identical = true;
  for (const Contender& c : contenders)
    if (c.command.empty()) identical = identical && file_bytes(c.archive) == one_thread;
  std::printf("gallery archives identical at every thread count: %s\n", identical ? "yes" : "NO");
  gallery::platform::set_folders_for_tests("", "");
  fs::remove_all(root);
  bool failed = !identical;
  for (const Contender& c : contenders) failed = failed || c.failed;
  return failed ? 1 : 0;
}
