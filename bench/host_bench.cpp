// Whole-program timings of bin/moorview over loopback: per-request time of a
// theme file and of a library page on a keep-alive connection and on fresh
// connections, requests per second with 16 clients, and the time of one
// request while 200 idle and 8 trickling connections are open.
//
//   host_bench [folder with moorview, libgallery.so, moorview-create-databases, moorview-media]
//
// Without an argument the programs of this build are timed.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "host_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = bench_timing::Clock;
using bench_timing::ms_since;

using bench::Connection;
using bench::HostProcess;

HostProcess g_host;

// A run tree below `work` with the programs of `bin`, and its host started.
bool start_host(const std::string& bin, const std::string& work) {
  std::string root = work + "/run";
  fs::create_directories(root + "/bin");
  fs::create_directories(work + "/home");
  for (const char* name :
       {"moorview", "libgallery.so", "moorview-create-databases", "moorview-media"})
    fs::copy_file(bin + "/" + name, root + "/bin/" + name);
  fs::copy(RUN_TREE_TEMPLATE_DIR, root + "/template", fs::copy_options::recursive);
  return bench::start_host(root, work + "/home", "", work, &g_host);
}

// Mean milliseconds per request over `count` requests.
double per_request(const std::string& target, bool keep_alive, int count) {
  Connection c(g_host);
  c.get(target, keep_alive);  // warm-up
  auto start = Clock::now();
  for (int i = 0; i < count; ++i)
    if (c.get(target, keep_alive) < 0) return -1;
  return ms_since(start) / count;
}

double requests_per_second(const std::string& target, int clients, double seconds) {
  std::atomic<long> done{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      Connection c(g_host);
      while (!stop)
        if (c.get(target, true, 10000) > 0) ++done;
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  return done / (ms_since(start) / 1000.0);
}

double behind_idle_and_trickling(const std::string& target) {
  std::vector<int> open_fds;
  for (int i = 0; i < 200; ++i) open_fds.push_back(bench::connect_host(g_host));
  std::string partial = "GET " + target + " HTTP/1.1\r\nHost: " + g_host.host + "\r\n";
  std::vector<int> trickling;
  for (int i = 0; i < 8; ++i) {
    int fd = bench::connect_host(g_host);
    send(fd, partial.data(), 1, MSG_NOSIGNAL);
    trickling.push_back(fd);
  }
  std::atomic<bool> stop{false};
  // One byte every 3 s on each trickling connection.
  std::thread trickle([&] {
    for (size_t sent = 1; !stop && sent < partial.size(); ++sent) {
      for (int k = 0; k < 30 && !stop; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (int fd : trickling) send(fd, partial.data() + sent, 1, MSG_NOSIGNAL);
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));  // all of them open and waiting
  // The median of five requests, each on a fresh connection.
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    Connection c(g_host);
    auto start = Clock::now();
    int status = c.get(target, false, 60000);
    if (status <= 0) break;
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  double took = times.size() == 5 ? times[2] : -1;
  stop = true;
  trickle.join();
  for (int fd : open_fds) close(fd);
  for (int fd : trickling) close(fd);
  return took;
}

void print(const char* what, double value, const char* unit) {
  if (value < 0)
    printf("%-58s  failed or timed out\n", what);
  else
    printf("%-58s %10.3f %s\n", what, value, unit);
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin = argc > 1 ? argv[1] : fs::path(MOORVIEW_PATH).parent_path().string();
  char pattern[] = "/tmp/host-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string work = pattern;
  if (!start_host(bin, work) || !bench::sign_in(&g_host)) {
    fprintf(stderr, "host_bench: cannot start and sign in to %s/moorview\n", bin.c_str());
    bench::stop_host(&g_host);
    fs::remove_all(work);
    return 1;
  }
  const std::string theme = "/template/themes/default/theme.css";
  const std::string page = "/index.html";
  printf("host_bench: %s\n", bin.c_str());
  {
    Connection probe(g_host);
    printf("(the library answers %s with status %d)\n", page.c_str(), probe.get(page, false));
  }
  print("theme file, keep-alive connection (per request)", per_request(theme, true, 300), "ms");
  print("theme file, fresh connection (per request)", per_request(theme, false, 200), "ms");
  print("library page, keep-alive connection (per request)", per_request(page, true, 200), "ms");
  print("library page, fresh connection (per request)", per_request(page, false, 100), "ms");
  print("theme file, 16 keep-alive clients", requests_per_second(theme, 16, 3.0), "requests/s");
  print("theme file behind 200 idle + 8 trickling (median of 5)", behind_idle_and_trickling(theme), "ms");
  bench::stop_host(&g_host);
  fs::remove_all(work);
  return 0;
}
