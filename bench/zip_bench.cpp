// The listing's zip archive against Info-ZIP's `zip -q` on the same 200
// JPEGs, side by side in one run: the gallery's build (the writer under the
// archive build of the index page, deflate level 5) and `zip -q` (level 6),
// each run in turn, several rounds, on files already in the page cache.
// Prints each round, then the median time and throughput of both and their
// ratio.
//
// Target: the gallery's throughput at least Info-ZIP's.
//
// Installs Info-ZIP's zip (apt-get) when it is missing.
//
// Usage: zip_bench [rounds [width height]]   (default 5 rounds of 1600 x 1200 photos)
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/root_folder.h"
#include "site/zip_build.h"
#include "storage/records.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kImages = 200;

// Runs a program found on PATH; its exit status, or -1 when it cannot run.
int run(const std::vector<std::string>& args, const std::string& folder = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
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

bool have_info_zip() { return run({"sh", "-c", "command -v zip >/dev/null"}) == 0; }

bool install_info_zip() {
  std::vector<std::string> prefix;
  if (geteuid() != 0) prefix.push_back("sudo");
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), prefix.begin(), prefix.end());
    return args;
  };
  std::fprintf(stderr, "zip_bench: installing Info-ZIP zip\n");
  run(with({"apt-get", "update", "-qq"}));
  return run(with({"apt-get", "install", "-y", "-qq", "--no-install-recommends", "zip"})) == 0 &&
         have_info_zip();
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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  int width = argc > 3 ? atoi(argv[2]) : 1600;
  int height = argc > 3 ? atoi(argv[3]) : 1200;
  if (!have_info_zip() && !install_info_zip()) {
    std::fprintf(stderr, "zip_bench: Info-ZIP zip is missing and could not be installed\n");
    return 1;
  }

  char pattern[] = "/tmp/zip-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string root = pattern;
  const std::string album = root + "/data/public/_upload/album";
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
  std::printf("zip of %d JPEGs (%d x %d), %.1f MB, %d rounds\n", kImages, width, height,
              megabytes, rounds);

  const std::string ours = gallery::zip_archive_path("public");
  const std::string theirs = root + "/info-zip.zip";
  std::vector<std::string> zip_args = {"zip", "-q", theirs};
  for (const std::string& name : names) zip_args.push_back("album/" + name);

  // Both read the files from the page cache.
  run({"zip", "-q", theirs, "album/" + names[0]}, root + "/data/public/_upload");
  gallery::build_listing_zip("public", records);

  std::vector<double> gallery_times, info_zip_times;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    std::string stat = gallery::build_listing_zip("public", records);
    gallery_times.push_back(seconds_since(start));
    if (stat != "ok") {
      std::fprintf(stderr, "zip_bench: the gallery's build answered %s\n", stat.c_str());
      return 1;
    }
    fs::remove(theirs);
    start = std::chrono::steady_clock::now();
    int rc = run(zip_args, root + "/data/public/_upload");
    info_zip_times.push_back(seconds_since(start));
    if (rc != 0) {
      std::fprintf(stderr, "zip_bench: zip -q exited with %d\n", rc);
      return 1;
    }
    std::printf("  round %d: gallery %.3f s, zip -q %.3f s\n", round + 1, gallery_times.back(),
                info_zip_times.back());
  }
  double g = median(gallery_times), z = median(info_zip_times);
  std::printf("gallery (deflate 5): median %.3f s, %.1f MB/s, archive %.1f MB\n", g, megabytes / g,
              static_cast<double>(fs::file_size(ours)) / 1e6);
  std::printf("zip -q  (Info-ZIP):  median %.3f s, %.1f MB/s, archive %.1f MB\n", z, megabytes / z,
              static_cast<double>(fs::file_size(theirs)) / 1e6);
  std::printf("throughput ratio gallery / zip -q: %.2f (target >= 1)\n", z / g);
  gallery::platform::set_folders_for_tests("", "");
  fs::remove_all(root);
  return 0;
}
