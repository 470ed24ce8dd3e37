// The import's thumbnail work against the usual command-line thumbnailers,
// side by side in one run: N JPEGs of 4000 × 3000 (default 50), per image,
// runs interleaved so that machine load weighs on all alike. Prints the
// medians of
//   - our import of the file (copy, probe, both thumbnails, the row), with
//     the probe and thumbnails made by the media worker process, and the
//     same import with them made in this process (as before the worker
//     existed): the worker may cost at most 10 % of the import,
//   - our thumbnails alone (make_image_thumbnails),
//   - vipsthumbnail --size 792x594, ImageMagick -thumbnail 792x594, and
//     djpeg -scale 1/4 | cjpeg -quality 80 (the decoder's limit),
// and the video thumbnail of a 10 s 1080p H.264 clip (grab, JPEG, shrink)
// against ffmpeg -frames:v 1 writing a JPEG.
//
// Targets: our thumbnails at most 1.3 × the djpeg | cjpeg pipeline and at
// least 3 × faster than vipsthumbnail; the video thumbnail at most 1.0 ×
// ffmpeg.
//
// The anchor tools are installed with apt-get when missing (as root).
//
//   build/bench/import_bench [N] [schema.sql] [imports]
//
// With "imports" only the two import roads are timed (no anchor tools, no
// video), for a quick figure of what the worker costs.
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admin/import/media_actions.h"
#include "bench_timing.h"
#include "camera_photo.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "media/image_probe.h"
#include "media/image_thumbnails.h"
#include "media/media_worker.h"
#include "media/thumb_maker.h"
#include "platform/root_folder.h"
#include "storage/database_creation.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = bench_timing::Clock;

using bench_photo::photo;
using bench_timing::median;
using bench_timing::ms_since;

// Processor milliseconds of this thread, or of the reaped children.
double cpu_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double g_anchor_children_ms = 0;  // processor time of the anchor tools

bool run(std::vector<std::string> args) {
  const double children_before = cpu_ms(RUSAGE_CHILDREN);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  const bool ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  g_anchor_children_ms += cpu_ms(RUSAGE_CHILDREN) - children_before;
  return ok;
}

bool on_path(const std::string& tool) {
  return run({"sh", "-c", "command -v " + tool + " > /dev/null"});
}

// The tool, installing its package when it is missing; "" when it stays missing.
std::string anchor(const std::vector<std::string>& names, const std::string& package) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const std::string& name : names) {
      if (on_path(name)) return name;
    }
    if (attempt == 0) {
      std::fprintf(stderr, "installing %s...\n", package.c_str());
      run({"sh", "-c",
           "DEBIAN_FRONTEND=noninteractive apt-get install -y -q " + package +
               " > /dev/null 2>&1 || (apt-get update -q > /dev/null 2>&1 &&"
               " DEBIAN_FRONTEND=noninteractive apt-get install -y -q " +
               package + " > /dev/null 2>&1)"});
    }
  }
  std::fprintf(stderr, "%s is missing: its column stays empty\n", package.c_str());
  return "";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
  const std::string schema = read_file(argc > 2 ? argv[2] : "tools/schema.sql");
  if (schema.empty()) {
    std::fprintf(stderr, "schema not found: run from the source folder or name it\n");
    return 1;
  }
  const bool imports_only = argc > 3 && std::string(argv[3]) == "imports";
  const std::string vips = imports_only ? "" : anchor({"vipsthumbnail"}, "libvips-tools");
  const std::string magick =
      imports_only ? "" : anchor({"convert-im6.q16", "magick"}, "imagemagick");
  const std::string djpeg = imports_only ? "" : anchor({"djpeg"}, "libjpeg-turbo-progs");
  const std::string ffmpeg = imports_only ? "" : anchor({"ffmpeg"}, "ffmpeg");

  char pattern[] = "/tmp/import-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path root = dir / "root";
  for (const char* tree : {"_upload", "_data", "temp", "db"}) {
    fs::create_directories(root / "data/public" / tree);
  }
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "out");
  gallery::platform::set_folders_for_tests(root.string(), (dir / "user").string());
  const std::string db_path = (root / "data/public/db/bench.db").string();
  std::string error;
  sqlite3* db = nullptr;
  if (gallery::create_gallery_database(db_path, schema, &error) != 0 ||
      sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "database: %s\n", error.c_str());
    return 1;
  }
  // Album 1 takes the imports through the worker, album 2 those made in
  // this process: the same file goes once into each.
  sqlite3_exec(db,
               "insert into _categories (id, name, id_uppercat, uppercats, rank)"
               " values (1, 'bench', 1, '1', 1), (2, 'in process', 2, '2', 2)",
               nullptr, nullptr, nullptr);
  gallery::set_media_worker_path_for_tests(MEDIA_WORKER_PATH);
  gallery::image_db().set_handle(db);
  gallery::gallery_db().set_handle(db);
  gallery::GalleryState& state = gallery::gallery_state();
  state.gallery = "public";
  state.user = "bench";

  std::fprintf(stderr, "making %d photos of 4000 x 3000...\n", n);
  std::vector<std::string> sources;
  for (int i = 0; i < n; ++i) {
    const std::string path = (dir / "src" / ("photo" + std::to_string(i) + ".jpg")).string();
    std::ofstream(path, std::ios::binary) << photo(i);
    sources.push_back(path);
  }

  // Processor time of the two roads: this thread's share of each, and the
  // worker's own (counted once the worker has ended).
  double cpu_worker_road = 0;
  double cpu_in_process = 0;
  const double children_at_start = cpu_ms(RUSAGE_CHILDREN);
  std::vector<double> ours_import, ours_in_process, ours_thumbs, t_vips, t_magick, t_djpeg;
  for (int i = 0; i < n; ++i) {
    const std::string& src = sources[i];
    const std::string out = (dir / "out" / ("t" + std::to_string(i))).string();
    // Alternating which road goes first, so that neither always finds the
    // source in the page cache.
    Clock::time_point start;
    for (int road = 0; road < 2; ++road) {
      const bool in_process = (road + i) % 2 == 1;
      gallery::set_media_worker_in_process_for_tests(in_process);
      gallery::PageRequest request;
      request.path = "/upload.html";
      request.query = in_process ? "category=2" : "category=1";
      request.body = "file=" + src;
      gallery::PageReply reply;
      start = Clock::now();
      const double cpu_start = cpu_ms(RUSAGE_THREAD);
      gallery::media_actions().import_local_file(request, &reply);
      (in_process ? cpu_in_process : cpu_worker_road) += cpu_ms(RUSAGE_THREAD) - cpu_start;
      (in_process ? ours_in_process : ours_import).push_back(ms_since(start));
      if (reply.body.find("\"ok\"") == std::string::npos) {
        std::fprintf(stderr, "import failed: %s\n", reply.body.c_str());
        return 1;
      }
    }
    gallery::set_media_worker_in_process_for_tests(false);

    // The thumbnails alone, into a tree of their own.
    const fs::path stored = root / "data/public/_upload/bench" / ("p" + std::to_string(i) + ".jpg");
    fs::create_directories(stored.parent_path());
    fs::create_directories(root / "data/public/_data/bench");
    gallery::ThumbJob job;
    job.format = gallery::kJpegFormat;
    job.width = 4000;
    job.height = 3000;
    job.target_path = stored.string();
    job.source_path = src;
    start = Clock::now();
    const bool made = gallery::make_image_thumbnails(job) == 0;
    ours_thumbs.push_back(ms_since(start));
    if (!made) std::fprintf(stderr, "thumbnails of %s failed\n", src.c_str());

    if (!vips.empty()) {
      start = Clock::now();
      if (run({vips, src, "--size", "792x594", "-o", out + "-vips.jpg"}))
        t_vips.push_back(ms_since(start));
    }
    if (!magick.empty()) {
      start = Clock::now();
      if (run({magick, src, "-thumbnail", "792x594", out + "-magick.jpg"}))
        t_magick.push_back(ms_since(start));
    }
    if (!djpeg.empty()) {
      start = Clock::now();
      if (run({"sh", "-c",
               "djpeg -scale 1/4 '" + src + "' | cjpeg -quality 80 > '" + out + "-dj.jpg'"})) {
        t_djpeg.push_back(ms_since(start));
      }
    }
  }

  // Ending the worker credits its processor time to this process.
  gallery::set_media_worker_path_for_tests(MEDIA_WORKER_PATH);
  cpu_worker_road += cpu_ms(RUSAGE_CHILDREN) - children_at_start - g_anchor_children_ms;
  std::printf("per-image medians over %d JPEGs of 4000 x 3000 (ms)\n", n);
  std::printf("  our import (copy, probe, thumbnails, row)  %8.2f\n", median(ours_import));
  std::printf("  the same, decoded in process (no worker)  %8.2f\n", median(ours_in_process));
  std::printf("  worker cost  %+.1f %% of the import (target < 10 %%)\n",
              (median(ours_import) - median(ours_in_process)) / median(ours_in_process) * 100);
  std::printf(
      "  processor time per import: worker road %.2f (both processes), in process "
      "%.2f, worker cost %+.1f %%\n",
      cpu_worker_road / n, cpu_in_process / n,
      (cpu_worker_road - cpu_in_process) / cpu_in_process * 100);
  // The fastest of each road: the least disturbed by other load.
  const double fastest_worker = *std::min_element(ours_import.begin(), ours_import.end());
  const double fastest_in_process =
      *std::min_element(ours_in_process.begin(), ours_in_process.end());
  std::printf("  fastest: worker %.2f, in process %.2f, worker cost %+.1f %%\n", fastest_worker,
              fastest_in_process, (fastest_worker - fastest_in_process) / fastest_in_process * 100);
  std::printf("  our thumbnails                            %8.2f\n", median(ours_thumbs));
  std::printf("  vipsthumbnail --size 792x594              %8.2f\n", median(t_vips));
  std::printf("  ImageMagick -thumbnail 792x594            %8.2f\n", median(t_magick));
  std::printf("  djpeg -scale 1/4 | cjpeg -quality 80      %8.2f\n", median(t_djpeg));
  if (!t_djpeg.empty()) {
    std::printf("  ours / djpeg|cjpeg  %.2f (target <= 1.3)\n",
                median(ours_thumbs) / median(t_djpeg));
  }
  if (!t_vips.empty()) {
    std::printf("  vips / ours         %.2f (target >= 3)\n", median(t_vips) / median(ours_thumbs));
  }

  // The first frame of a 10 s 1080p H.264 clip as the import's thumbnail.
  const std::string clip = (dir / "clip.mp4").string();
  gallery::ThumbMaker& maker = gallery::thumb_maker();
  if (!ffmpeg.empty() && maker.bind_frame_grabber(FRAMEGRAB_LIBRARY_PATH) == 0 &&
      run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
           "testsrc2=size=1920x1080:rate=30", "-t", "10", "-c:v", "libx264", "-pix_fmt", "yuv420p",
           clip})) {
    std::vector<double> ours_video, t_ffmpeg;
    for (int i = 0; i < 21; ++i) {
      std::string jpeg;
      auto start = Clock::now();
      maker.grab_video_frame(clip, 0, &jpeg);
      ours_video.push_back(ms_since(start));
      start = Clock::now();
      if (run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip, "-frames:v", "1",
               (dir / "out/frame.jpg").string()})) {
        t_ffmpeg.push_back(ms_since(start));
      }
    }
    std::printf("first frame of a 10 s 1080p H.264 clip, medians of 21 (ms)\n");
    std::printf("  our video thumbnail (grab, JPEG, shrink)  %8.2f\n", median(ours_video));
    std::printf("  ffmpeg -frames:v 1 to a JPEG              %8.2f\n", median(t_ffmpeg));
    if (!t_ffmpeg.empty()) {
      std::printf("  ours / ffmpeg       %.2f (target <= 1.0)\n",
                  median(ours_video) / median(t_ffmpeg));
    }
  } else {
    std::fprintf(stderr, "no frame grabber or no ffmpeg: the video line is left out\n");
  }

  gallery::image_db().set_handle(nullptr);
  gallery::gallery_db().set_handle(nullptr);
  sqlite3_close(db);
  gallery::platform::set_folders_for_tests("", "");
  fs::remove_all(dir);
  return 0;
}
