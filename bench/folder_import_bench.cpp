// The folder import as the folder import page's script drives it, against
// the import of one file on its own. N JPEGs of 4000 × 3000 (default 200) in
// one folder; through the library's request entry on a keyed run tree:
//   - the folder import: POST /admin.html?page=folder with the folder (a new
//     album), then POST /upload.html?category=<album>&file=<path> for each
//     listed file, then GET /ws.php?method=upload.complete: images per second
//     over the whole run;
//   (and the median of the uploads alone);
//   - the import on its own, as the import benchmark times it
//     (MediaActions::import_local_file of each file into another album): its
//     per-image median, as images per second.
// The two runs alternate in halves, so that machine load weighs on both.
// Target: the folder import within 10 % of the import on its own.
//
//   build/bench/folder_import_bench [N] [schema.sql]
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admin/import/media_actions.h"
#include "base/pseudo_hosts.h"
#include "base/string_util.h"
#include "bench_timing.h"
#include "camera_photo.h"
#include "entry/request_entry.h"
#include "media/media_worker.h"
#include "platform/root_folder.h"
#include "storage/database_creation_keyed.h"

namespace {

namespace fs = std::filesystem;
using Clock = bench_timing::Clock;

using bench_photo::photo;
using bench_timing::median;
using bench_timing::ms_since;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string take(char* text) {
  std::string copy = text ? text : "";
  free(text);
  return copy;
}

std::string page_url(const std::string& path_and_query) {
  return std::string("http://") + gallery::kPublicPseudoHost + path_and_query;
}

std::string post(const std::string& path_and_query, const std::string& body) {
  char* out = nullptr;
  char* type = nullptr;
  gallery::answer_post(page_url(path_and_query).c_str(), body.c_str(), L"", &out, &type);
  take(type);
  return take(out);
}

std::string get(const std::string& path_and_query) {
  char* out = nullptr;
  char* type = nullptr;
  gallery::answer_get(page_url(path_and_query).c_str(), "", &out, &type);
  take(type);
  return take(out);
}

// The folder import page's run over one folder: the list, every file, the
// closing summary. Returns the number imported, -1 on a failure.
int folder_import(const std::string& folder, std::vector<double>* uploads) {
  rapidjson::Document list;
  list.Parse(post("/admin.html?page=folder",
                  "files=" + gallery::escape_url_component(folder) + "&ids=undefined")
                 .c_str());
  if (list.HasParseError() || !list.HasMember("files")) return -1;
  std::string album;
  std::string ids;
  int imported = 0;
  for (const auto& file : list["files"].GetArray()) {
    album = file["cat_id"].GetString();
    const auto start = Clock::now();
    const std::string reply = post("/upload.html?category=" + album + "&file=" +
                                       gallery::escape_url_component(file["filename"].GetString()),
                                   "");
    uploads->push_back(ms_since(start));
    rapidjson::Document done;
    done.Parse(reply.c_str());
    if (done.HasParseError() || std::string(done["stat"].GetString()) != "ok") {
      std::fprintf(stderr, "import failed: %s\n", reply.c_str());
      return -1;
    }
    const auto& result = done["result"];
    if (result.IsObject() && result.HasMember("image_id")) {
      if (!ids.empty()) ids += ",";
      ids += result["image_id"].GetString();
    }
    ++imported;
  }
  get("/ws.php?method=upload.complete&id=" + album + "&ids=" + ids);
  return imported;
}

}  // namespace

int main(int argc, char** argv) {
  gallery::set_media_worker_path_for_tests(MEDIA_WORKER_PATH);
  const int n = argc > 1 ? std::max(2, atoi(argv[1])) : 200;
  const std::string schema = read_file(argc > 2 ? argv[2] : "tools/schema.sql");
  if (schema.empty()) {
    std::fprintf(stderr, "schema not found: run from the source folder or name it\n");
    return 1;
  }
  char pattern[] = "/tmp/folder-import-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path root = dir / "root";
  for (const char* gallery : {"public", "private"}) {
    for (const char* tree : {"_upload", "_data", "temp", "db"}) {
      fs::create_directories(root / "data" / gallery / tree);
    }
  }
  gallery::platform::set_folders_for_tests(root.string(), (dir / "user").string());
  const gallery::DatabaseCreationReport report =
      gallery::create_missing_databases(root.string(), schema);
  if (report.result != 0) {
    std::fprintf(stderr, "databases: %s\n", report.error.c_str());
    return 1;
  }
  gallery::run_control_request("act=init");
  gallery::select_gallery_named("public");
  // The album of the imports on their own.
  post("/ws.php?format=json", "method=categories.add&name=single");

  // Two folders of n / 2 photos each, a few distinct pictures copied under
  // distinct names, as a camera's folder holds them.
  std::fprintf(stderr, "making %d photos of 4000 x 3000...\n", n);
  const int distinct = std::min(n, 8);
  std::vector<std::string> pictures;
  for (int i = 0; i < distinct; ++i) pictures.push_back(photo(i));
  std::vector<std::string> folders = {(dir / "camera" / "day 1").string(),
                                      (dir / "camera" / "day 2").string()};
  std::vector<std::vector<std::string>> files(2);
  for (int i = 0; i < n; ++i) {
    const int half = i < n / 2 ? 0 : 1;
    fs::create_directories(folders[half]);
    char name[32];
    std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i);
    const std::string path = folders[half] + name;
    std::ofstream(path, std::ios::binary) << pictures[i % distinct];
    files[half].push_back(path);
  }

  std::vector<double> single;
  std::vector<double> uploads;
  double folder_ms = 0;
  int folder_images = 0;
  for (int half = 0; half < 2; ++half) {
    // The import on its own, file by file.
    for (const std::string& path : files[half]) {
      gallery::PageRequest request;
      request.path = "/upload.html";
      request.query = "category=1";
      request.body = "file=" + path;
      gallery::PageReply reply;
      const auto start = Clock::now();
      gallery::media_actions().import_local_file(request, &reply);
      single.push_back(ms_since(start));
      if (reply.body.find("\"ok\"") == std::string::npos) {
        std::fprintf(stderr, "import failed: %s\n", reply.body.c_str());
        return 1;
      }
    }
    // The same files as the folder import page imports them.
    const auto start = Clock::now();
    const int imported = folder_import(folders[half], &uploads);
    folder_ms += ms_since(start);
    if (imported != static_cast<int>(files[half].size())) {
      std::fprintf(stderr, "folder import gave %d of %zu\n", imported, files[half].size());
      return 1;
    }
    folder_images += imported;
  }

  const double single_rate = 1000.0 / median(single);
  const double folder_rate = folder_images * 1000.0 / folder_ms;
  std::printf("folder import of %d JPEGs of 4000 x 3000\n", n);
  std::printf("  import on its own, per-image median     %8.2f ms  %7.2f images/s\n",
              median(single), single_rate);
  double single_total = 0;
  for (double ms : single) single_total += ms;
  std::printf("  import on its own, whole run            %8.2f ms  %7.2f images/s\n",
              single_total / single.size(), single.size() * 1000.0 / single_total);
  std::printf("  folder import, per-upload median        %8.2f ms  %7.2f images/s\n",
              median(uploads), 1000.0 / median(uploads));
  std::printf(
      "  folder import, whole run (list, uploads, summary): %.2f ms per image  %.2f images/s\n",
      folder_ms / folder_images, folder_rate);
  std::printf("  folder run / import's per-image median  %.3f (target >= 0.90)\n",
              folder_rate / single_rate);
  std::printf("  folder run / import's whole run         %.3f\n",
              folder_rate * single_total / (single.size() * 1000.0));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
