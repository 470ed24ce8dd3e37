// A 1 MB byte range of a 200 MB private media file, as the host's private
// road reads it (the blocks of the range read and deciphered), against the
// same range of the plain file as the public road reads it (pread), and
// against deciphering the whole file (what a range cost before).
//
//   private_range_bench [megabytes]   (default 200)
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/file_cipher.h"
#include "core/gallery_state.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? strtoull(argv[1], nullptr, 10) : 200;
  const uint64_t size = megabytes << 20;
  const uint64_t range = 1 << 20;
  char pattern[] = "/tmp/private-range-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  const std::string plain_path = dir + "/clip.mp4", krf_path = dir + "/clip.mp4.krf";
  {
    std::ofstream out(plain_path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::mt19937 random(7);
    for (uint64_t done = 0; done < size; done += block.size()) {
      for (char& c : block) c = static_cast<char>(random());
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  gallery::gallery_state().file_key = "bench user's key";
  gallery::FileCipher& cipher = gallery::file_cipher();
  cipher.rekey_file_cipher();
  if (cipher.encrypt_file(plain_path, krf_path) != gallery::kFileCipherOk) return 1;

  std::mt19937_64 random(11);
  std::vector<uint64_t> offsets;
  for (int i = 0; i < 40; ++i) offsets.push_back(random() % (size - range));

  // Warm both files into the page cache so that both roads read memory.
  std::string part;
  uint64_t total = 0;
  int fd = open(plain_path.c_str(), O_RDONLY);
  std::vector<char> buffer(range);
  for (uint64_t at = 0; at < size; at += range) {
    if (pread(fd, buffer.data(), range, static_cast<off_t>(at)) <= 0) return 1;
    cipher.decrypt_file_range(krf_path, at, 1, &part, &total);
  }
  std::vector<char> whole(1 << 20);
  {
    std::ifstream in(krf_path, std::ios::binary);
    while (in.read(whole.data(), static_cast<std::streamsize>(whole.size()))) {
    }
  }

  std::vector<double> plain_ms, private_ms;
  for (uint64_t offset : offsets) {
    auto t0 = Clock::now();
    if (pread(fd, buffer.data(), range, static_cast<off_t>(offset)) != static_cast<ssize_t>(range))
      return 1;
    std::string copy(buffer.data(), range);  // the host hands the bytes on as a string too
    plain_ms.push_back(ms_since(t0));
    t0 = Clock::now();
    if (cipher.decrypt_file_range(krf_path, offset, range, &part, &total) != 0 ||
        part.size() != range)
      return 1;
    private_ms.push_back(ms_since(t0));
    if (part != copy) {
      fprintf(stderr, "deciphered range differs at %llu\n", static_cast<unsigned long long>(offset));
      return 1;
    }
  }
  close(fd);
  auto t0 = Clock::now();
  std::string everything;
  std::string krf;
  {
    std::ifstream in(krf_path, std::ios::binary);
    krf.assign(std::istreambuf_iterator<char>(in), {});
  }
  cipher.decrypt_bytes(krf, &everything);
  const double whole_ms = ms_since(t0);

  const double p = median(plain_ms), q = median(private_ms);
  printf("1 MB range of a %llu MB file, median of %zu ranges:\n",
         static_cast<unsigned long long>(megabytes), offsets.size());
  printf("  plain file (public road, pread):         %8.3f ms\n", p);
  printf("  private .krf (blocks of the range only): %8.3f ms  (%.2fx the plain file)\n", q, q / p);
  printf("  private .krf deciphered whole:           %8.1f ms\n", whole_ms);
  printf("  target: at most 2x the plain file: %s\n", q <= 2 * p ? "met" : "not met");
  std::filesystem::remove_all(dir);
  return 0;
}
