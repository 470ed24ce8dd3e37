// The user's page behind another request's long work, through the library's
// exports as the host calls them (the request mutex included), on a
// generated gallery (10,000 images by default) in a keyed run tree with the
// built media worker beside the loaded library:
//  - the page alone: the tag cloud asked again and again, no other request;
//  - the same page while one client imports 20 hostile files (MP4s whose
//    sample table claims 2^32 - 1 entries, RLE8 BMPs that unpack to
//    100 megapixels, PNGs with a 2^31-byte chunk, JPEGs whose EXIF
//    directory overruns its segment), one after another, as the folder
//    import page sends them;
//  - the same page while another request builds the zip archive of an
//    album of 200 files of 1 MB.
// All in one run: the page's median and 99th percentile beside each other,
// and the other request's own time. Targets: p99 under 100 ms during the
// import; the median behind the archive at most twice the page alone.
//
//   build/bench/page_behind_bench [schema.sql [images]]
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_gallery.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_gallery;

constexpr char kPage[] = "/index.html?tags=all";
constexpr int kHostileFiles = 20;
constexpr int kAloneRequests = 400;

std::string little(uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

std::string big32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A real two-second clip made with ffmpeg, its sample table's entry count
// turned to 0xFFFFFFFF.
std::string hostile_mp4(const fs::path& dir) {
  const fs::path clip = dir / "clip.mp4";
  const std::string command =
      "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -pix_fmt yuv420p '" +
      clip.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "ffmpeg failed\n");
    std::exit(1);
  }
  std::string bytes = read_file(clip.string());
  const size_t stts = bytes.find("stts");
  if (stts == std::string::npos) std::exit(1);
  bytes.replace(stts + 8, 4, "\xFF\xFF\xFF\xFF");
  return bytes;
}

// 10000 × 10000 at 8 bits, RLE8: runs of 255 pixels, two bytes each.
std::string rle8_bomb() {
  constexpr uint32_t kSide = 10000;
  std::string rows;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; x += 250) rows += std::string("\xFA\x01", 2);
    rows += std::string("\0\0", 2);
  }
  rows += std::string("\0\1", 2);
  const uint32_t offset = 14 + 40 + 256 * 4;
  std::string bmp = "BM" + little(offset + rows.size(), 4) + little(0, 4) + little(offset, 4);
  bmp += little(40, 4) + little(kSide, 4) + little(kSide, 4) + little(1, 2) + little(8, 2);
  bmp += little(1, 4) + little(rows.size(), 4) + little(2835, 4) + little(2835, 4) +
         little(256, 4) + little(0, 4);
  for (int i = 0; i < 256; ++i) bmp += little(static_cast<uint32_t>(i) * 0x010101u, 4);
  return bmp + rows;
}

// A PNG whose first chunk after its header claims 2^31 bytes.
std::string long_chunk_png() {
  std::string png = "\x89PNG\r\n\x1A\n";
  png += big32(13) + "IHDR" + big32(640) + big32(480) + std::string("\x08\x02\0\0\0", 5) + big32(0);
  png += big32(0x80000000u) + "IDAT" + std::string(4096, '\x55');
  return png;
}

// A JPEG whose EXIF directory claims 65,535 entries of 4 GB each.
std::string exif_bomb() {
  std::string exif("Exif\0\0II*\0", 10);
  exif += little(8, 4) + little(0xFFFF, 2);
  for (int i = 0; i < 8; ++i) {
    exif += little(0x010F + i, 2) + little(2, 2) + little(0xFFFFFFF0u, 4) + little(0x7FFFFFF0u, 4);
  }
  const uint32_t length = static_cast<uint32_t>(exif.size() + 2);
  std::string jpeg = "\xFF\xD8\xFF\xE1";
  jpeg += static_cast<char>(length >> 8);
  jpeg += static_cast<char>(length);
  return jpeg + exif + "\xFF\xD9";
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

double time_page(const Library& lib) {
  const auto begin = bench_timing::Clock::now();
  if (lib.request(kPage) == 0) {
    std::fprintf(stderr, "no reply for %s\n", kPage);
    std::exit(1);
  }
  return bench_timing::ms_since(begin);
}

// Times the page until `work` (run on a thread of its own) ends; the
// work's own time in *work_ms.
std::vector<double> page_times_during(const Library& lib, const std::function<void()>& work,
                                      double* work_ms) {
  std::atomic<bool> running{true};
  std::thread other([&] {
    const auto begin = bench_timing::Clock::now();
    work();
    *work_ms = bench_timing::ms_since(begin);
    running = false;
  });
  std::vector<double> times;
  while (running) times.push_back(time_page(lib));
  other.join();
  return times;
}

void print_row(const char* what, const std::vector<double>& times, const char* target) {
  std::printf("  %-34s %8zu %8.2f %8.2f %9.2f   %s\n", what, times.size(), median(times),
              percentile(times, 0.99), percentile(times, 1.0), target);
}

// The hostile files, written into `card`.
std::vector<std::string> write_hostile_files(const fs::path& card) {
  fs::create_directories(card);
  const std::vector<std::pair<const char*, std::string>> kinds = {{"mp4", hostile_mp4(card)},
                                                                  {"bmp", rle8_bomb()},
                                                                  {"png", long_chunk_png()},
                                                                  {"jpg", exif_bomb()}};
  fs::remove(card / "clip.mp4");
  std::vector<std::string> files;
  for (int i = 0; i < kHostileFiles; ++i) {
    const auto& [ext, bytes] = kinds[static_cast<size_t>(i) % kinds.size()];
    const fs::path path = card / ("hostile-" + std::to_string(i) + "." + ext);
    std::ofstream(path, std::ios::binary) << bytes;
    files.push_back(path.string());
  }
  return files;
}

// Files of 1 MB for the first album's images (as the generator names them),
// half of each deflatable text, half noise.
void write_album_files(const std::string& root) {
  std::mt19937_64 rng(7);
  const std::string folder = root + "/data/public/_upload/" + std::to_string(kStart / kDay) + "/";
  fs::create_directories(folder);
  for (int id = 1; id <= kImagesPerAlbum; ++id) {
    std::string bytes;
    bytes.reserve(1u << 20);
    while (bytes.size() < (1u << 19)) bytes += "photo " + std::to_string(rng() % 1000) + " ";
    while (bytes.size() < (1u << 20)) bytes.push_back(static_cast<char>(rng()));
    std::ofstream(folder + "IMG_" + std::to_string(id) + ".JPG", std::ios::binary) << bytes;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string schema = read_file(argc > 1 ? argv[1] : "tools/schema.sql");
  const int n = argc > 2 ? std::atoi(argv[2]) : 10000;
  BenchTree tree = make_bench_tree("page_behind_bench", schema, n);
  // The worker and the frame grabber beside the library copy, as in bin/.
  const fs::path built = fs::path(MEDIA_WORKER_PATH).parent_path();
  for (const char* name : {"moorview-media", "libframegrab.so"}) {
    fs::copy_file(built / name, fs::path(tree.root) / "bin" / name);
  }
  const std::vector<std::string> files = write_hostile_files(fs::path(tree.root) / "card");
  write_album_files(tree.root);
  load_bench_library(&tree);
  const Library& lib = tree.lib;
  for (int i = 0; i < 20; ++i) time_page(lib);  // warm

  std::vector<double> alone;
  for (int i = 0; i < kAloneRequests; ++i) alone.push_back(time_page(lib));

  double import_ms = 0;
  int refused = 0;
  const std::vector<double> importing = page_times_during(
      lib,
      [&] {
        for (const std::string& file : files) {
          char* body = nullptr;
          char* type = nullptr;
          lib.post((std::string(kHost) + "/upload.html?category=1").c_str(),
                   ("file=" + file).c_str(), L"", &body, &type);
          if (body != nullptr && std::string(body).find("\"error\"") != std::string::npos) {
            ++refused;
          }
          take_reply(body, type);
        }
      },
      &import_ms);

  // The archive of the first album, its listing shown first.
  lib.request("/index.html?category=1");
  double zip_ms = 0;
  size_t zip_reply = 0;
  const std::vector<double> zipping = page_times_during(
      lib, [&] { zip_reply = lib.request("/index.html?act=zip"); }, &zip_ms);
  const uintmax_t archive = fs::file_size(tree.root + "/data/public/temp/output.zip");

  std::printf("the tag cloud (%d images) behind other requests, one run\n", n);
  std::printf("  %-34s %8s %8s %8s %9s   (ms)\n", "", "requests", "median", "p99", "longest");
  print_row("page alone (anchor)", alone, "");
  print_row("page during the hostile import", importing, "target p99 < 100 ms");
  print_row("page during the archive build", zipping, "target median <= 2x alone");
  std::printf("  import: %d of %d refused in %.1f s\n", refused, kHostileFiles, import_ms / 1000);
  std::printf("  archive: %.1f MB in %.1f s (reply %zu bytes)\n",
              static_cast<double>(archive) / 1e6, zip_ms / 1000, zip_reply);
  remove_bench_tree(&tree, "PAGE_BEHIND_BENCH_KEEP");
  return 0;
}
