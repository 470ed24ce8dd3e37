// The folder import on 2, 4 and 8 cores (as many of them as this process may
// run on), each beside its anchors, in one run: N camera JPEGs of
// 4000 × 3000 (default 200) in one folder; for each number of cores K a
// process of its own, pinned to K cores, on a keyed run tree of its own,
// through the library's request entry with the request mutex taken as the
// exports take it:
//   - the folder import as its page drives it: POST /admin.html?page=folder,
//     then the uploads with as many in flight as the list says ("in_flight",
//     two per media worker), numbered in the order chosen, then
//     upload.complete: seconds for the whole run;
//   - the project's K-core limit: the import of one file on its own
//     (MediaActions::import_local_file, file after file, into another
//     album), its median per image × N / K;
//   - K parallel `djpeg -scale 1/4 | cjpeg -quality 80` pipelines over the
//     same files.
// Target: the folder import at least 0.8 × the K-core limit. Beside each
// row, the machine's load (one-minute average) and the cores the folder run
// kept busy (processor seconds of this process and its media workers over
// its seconds): on a shared machine a run that keeps its K cores busy but
// misses the limit was short of processor time, not waiting on itself;
// "starved", the cores' worth of media worker time spent ready to run but
// waiting for a processor that others held.
//
//   build/bench/folder_import_bench [N] [schema.sql]
//
// Installs libjpeg-turbo-progs (djpeg, cjpeg) when they are missing (as
// root); without them the pipeline column stays empty.
#include <rapidjson/document.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "admin/import/media_actions.h"
#include "base/pseudo_hosts.h"
#include "base/request_lock.h"
#include "base/string_util.h"
#include "bench_timing.h"
#include "camera_photo.h"
#include "entry/request_entry.h"
#include "media/media_worker.h"
#include "platform/root_folder.h"
#include "platform/usable_cores.h"
#include "storage/database_creation_keyed.h"

extern char** environ;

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

// A POST and a GET as the exports answer them: under the request mutex.
std::string post(const std::string& path_and_query, const std::string& body) {
  char* out = nullptr;
  char* type = nullptr;
  {
    std::lock_guard<gallery::RequestMutex> hold(gallery::request_mutex());
    gallery::answer_post(page_url(path_and_query).c_str(), body.c_str(), L"", &out, &type);
  }
  take(type);
  return take(out);
}

std::string get(const std::string& path_and_query) {
  char* out = nullptr;
  char* type = nullptr;
  {
    std::lock_guard<gallery::RequestMutex> hold(gallery::request_mutex());
    gallery::answer_get(page_url(path_and_query).c_str(), "", &out, &type);
  }
  take(type);
  return take(out);
}

int run_command(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool have(const char* program) {
  return run_command({"sh", "-c", std::string("command -v ") + program + " >/dev/null"}) == 0;
}

// Runs `job(i)` for i in [0, n) on `threads` threads, each taking the next.
void in_parallel(int threads, int n, const std::function<void(int)>& job) {
  std::atomic<int> next{0};
  std::vector<std::thread> lanes;
  for (int t = 0; t < threads; ++t) {
    lanes.emplace_back([&] {
      for (int i = next++; i < n; i = next++) job(i);
    });
  }
  for (std::thread& lane : lanes) lane.join();
}

// The folder import page's run over one folder, `in flight` from the list's
// reply. Returns the number imported, -1 on a failure.
int folder_import(const std::string& folder, int* in_flight) {
  rapidjson::Document list;
  list.Parse(post("/admin.html?page=folder",
                  "files=" + gallery::escape_url_component(folder) + "&ids=undefined")
                 .c_str());
  if (list.HasParseError() || !list.HasMember("files") || !list.HasMember("in_flight")) return -1;
  *in_flight = std::max(1, atoi(list["in_flight"].GetString()));
  const auto& files = list["files"];
  const int n = static_cast<int>(files.Size());
  std::vector<std::string> ids(static_cast<size_t>(n));
  std::atomic<int> failed{0};
  const std::string album = n > 0 ? files[0]["cat_id"].GetString() : "";
  in_parallel(*in_flight, n, [&](int i) {
    const std::string reply =
        post("/upload.html?category=" + album + "&batch=bench&seq=" + std::to_string(i) + "&file=" +
                 gallery::escape_url_component(
                     files[static_cast<rapidjson::SizeType>(i)]["filename"].GetString()),
             "");
    rapidjson::Document done;
    done.Parse(reply.c_str());
    if (done.HasParseError() || std::string(done["stat"].GetString()) != "ok") {
      std::fprintf(stderr, "import failed: %s\n", reply.c_str());
      ++failed;
      return;
    }
    ids[static_cast<size_t>(i)] = done["result"]["image_id"].GetString();
  });
  if (failed > 0) return -1;
  std::string joined;
  for (const std::string& id : ids) joined += (joined.empty() ? "" : ",") + id;
  get("/ws.php?method=upload.complete&id=" + album + "&ids=" + joined);
  return n;
}

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Processor seconds of a running process, from /proc (0 when it is gone).
double process_seconds(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  // After the name: state, then fields 4 to 13, then utime and stime.
  unsigned long long user = 0;
  unsigned long long system = 0;
  if (std::sscanf(stat.c_str() + name_end + 1,
                  " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) {
    return 0;
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor seconds of this process, its ended children and its running
// media workers.
double processor_seconds() {
  rusage self{};
  rusage children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  double total = seconds_of(self.ru_utime) + seconds_of(self.ru_stime) +
                 seconds_of(children.ru_utime) + seconds_of(children.ru_stime);
  for (const int pid : gallery::media_worker_pids_for_tests()) total += process_seconds(pid);
  return total;
}

// Seconds that the running media workers have waited for a processor while
// ready to run (/proc/<pid>/schedstat), by process id.
std::map<int, double> worker_waits() {
  std::map<int, double> waits;
  for (const int pid : gallery::media_worker_pids_for_tests()) {
    unsigned long long ran = 0;
    unsigned long long waited = 0;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/schedstat");
    if (std::sscanf(stat.c_str(), "%llu %llu", &ran, &waited) == 2) {
      waits[pid] = static_cast<double>(waited) / 1e9;
    }
  }
  return waits;
}

// The workers' wait for a processor between two readings (a worker started
// since counts from 0; one ended since is left out).
double waited_between(const std::map<int, double>& before, const std::map<int, double>& after) {
  double total = 0;
  for (const auto& [pid, seconds] : after) {
    const auto earlier = before.find(pid);
    total += seconds - (earlier == before.end() ? 0 : earlier->second);
  }
  return total;
}

double load_average() {
  double load = 0;
  std::sscanf(read_file("/proc/loadavg").c_str(), "%lf", &load);
  return load;
}

// Pins this process to the first `cores` cores it may run on.
bool pin_to(int cores) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  return taken == cores && sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

// One row: the folder import on `cores` cores beside its anchors.
int measure_on(int cores, const std::string& photos, const std::string& schema_path) {
  if (!pin_to(cores)) return 1;
  gallery::set_media_worker_path_for_tests(MEDIA_WORKER_PATH);
  const std::string schema = read_file(schema_path);
  char pattern[] = "/tmp/folder-import-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = fs::path(pattern) / "root";
  for (const char* gallery : {"public", "private"}) {
    for (const char* tree : {"_upload", "_data", "temp", "db"}) {
      fs::create_directories(root / "data" / gallery / tree);
    }
  }
  gallery::platform::set_folders_for_tests(root.string(), (fs::path(pattern) / "user").string());
  if (gallery::create_missing_databases(root.string(), schema).result != 0) return 1;
  gallery::run_control_request("act=init");
  gallery::select_gallery_named("public");
  post("/ws.php?format=json", "method=categories.add&name=single");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(photos)) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  const int n = static_cast<int>(files.size());

  // The project's own cost of one file, file after file.
  std::vector<double> single;
  for (const std::string& path : files) {
    gallery::PageRequest request;
    request.path = "/upload.html";
    request.query = "category=1";
    request.body = "file=" + path;
    gallery::PageReply reply;
    const auto start = Clock::now();
    {
      std::lock_guard<gallery::RequestMutex> hold(gallery::request_mutex());
      gallery::media_actions().import_local_file(request, &reply);
    }
    single.push_back(ms_since(start));
  }
  int in_flight = 0;
  const double load = load_average();
  const double cpu_before = processor_seconds();
  const std::map<int, double> waits_before = worker_waits();
  const auto start = Clock::now();
  const int imported = folder_import(photos, &in_flight);
  const double folder_ms = ms_since(start);
  const double busy = (processor_seconds() - cpu_before) * 1000 / folder_ms;
  const double starved = waited_between(waits_before, worker_waits()) * 1000 / folder_ms;
  if (imported != n) {
    std::fprintf(stderr, "folder import gave %d of %d\n", imported, n);
    return 1;
  }
  double pipelines_ms = 0;
  if (have("djpeg") && have("cjpeg")) {
    const auto begin = Clock::now();
    in_parallel(cores, n, [&](int i) {
      run_command({"sh", "-c",
                   "djpeg -scale 1/4 '" + files[static_cast<size_t>(i)] +
                       "' | cjpeg -quality 80 > /dev/null"});
    });
    pipelines_ms = ms_since(begin);
  }
  const double limit_ms = median(single) * n / cores;
  std::printf("  %5d %9d %12.2f %14.2f %9.3f %13.2f %9.3f %6.1f %6.2f %7.2f\n", cores, in_flight,
              folder_ms / 1000, limit_ms / 1000, limit_ms / folder_ms, pipelines_ms / 1000,
              pipelines_ms > 0 ? pipelines_ms / folder_ms : 0.0, load, busy, starved);
  std::fflush(stdout);
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--cores") {
    return measure_on(atoi(argv[2]), argv[3], argv[4]);
  }
  const int n = argc > 1 ? std::max(2, atoi(argv[1])) : 200;
  const std::string schema = argc > 2 ? argv[2] : "tools/schema.sql";
  if (read_file(schema).empty()) {
    std::fprintf(stderr, "schema not found: run from the source folder or name it\n");
    return 1;
  }
  if (!(have("djpeg") && have("cjpeg")) && geteuid() == 0) {
    run_command(
        {"apt-get", "install", "-y", "-qq", "--no-install-recommends", "libjpeg-turbo-progs"});
  }
  char pattern[] = "/tmp/folder-import-photos-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string photos = std::string(pattern) + "/camera";
  fs::create_directories(photos);
  // A few distinct pictures copied under distinct names, as a camera's
  // folder holds them.
  std::fprintf(stderr, "making %d photos of 4000 x 3000...\n", n);
  const int distinct = std::min(n, 8);
  std::vector<std::string> pictures;
  for (int i = 0; i < distinct; ++i) pictures.push_back(photo(i));
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i);
    std::ofstream(photos + name, std::ios::binary) << pictures[static_cast<size_t>(i % distinct)];
  }
  const int usable = gallery::platform::usable_cores();
  std::printf("folder import of %d JPEGs of 4000 x 3000 (seconds; %d cores usable)\n", n, usable);
  std::printf("  %5s %9s %12s %14s %9s %13s %9s %6s %6s %7s\n", "cores", "in flight", "folder run",
              "K-core limit", "limit/run", "K pipelines", "pipe/run", "load", "busy", "starved");
  std::fflush(stdout);
  int rc = 0;
  for (const int cores : {2, 4, 8}) {
    if (cores > usable) break;
    rc |= run_command({"/proc/self/exe", "--cores", std::to_string(cores), photos, schema});
  }
  std::printf("  target: limit/run >= 0.8 (the folder run within 1.25 x the K-core limit)\n");
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
  return rc;
}
