// Whole-program timings of bin/moorview over loopback, each beside its anchor:
//  - per-request time of a theme file and of a library page, keep-alive and
//    on fresh connections;
//  - theme file throughput and 99th percentile with 16 keep-alive clients,
//    against nginx with one worker serving the same file (wrk when present,
//    else the benchmark's own clients, the same tool for both);
//  - the user's page and a theme file during each attack of a client that
//    tries to hold the host (median and 99th percentile), against the same
//    requests without it: another local user's 1,000 idle and 100 trickling
//    connections against a host whose descriptor limit is 512 (run under
//    prlimit), 100 readers of a large file with the session taking a byte
//    every 3 s, and 16 clients sending bodies without a length;
//  - the download road (the archive, 256 MB) in MB/s, against nginx.
//
//   host_bench [folder with moorview, libgallery.so, moorview-create-databases, moorview-media]
//
// Without an argument the programs of this build are timed. nginx and wrk
// are installed with apt-get when missing (as root); without them their
// columns stay empty.
//
// On a shared machine the servers and the clients are best kept on cores of
// their own: HOST_BENCH_SERVER_CORES=4-5 (a list as taskset takes it, "4,5"
// or "4-5") pins the host and nginx there, every thread of them; run the
// benchmark itself, and so wrk, with taskset on the other cores.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "host_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = bench_timing::Clock;
using bench_timing::ms_since;

using bench::Connection;
using bench::HostProcess;

constexpr char kTheme[] = "/template/themes/default/theme.css";
constexpr char kPage[] = "/index.html";
constexpr char kArchive[] = "/data/public/temp/output.zip";
constexpr size_t kArchiveBytes = 256u << 20;
constexpr int kIdle = 1000;
constexpr int kTrickling = 100;
constexpr int kDescriptorLimit = 512;  // of the host, when prlimit is there
constexpr int kSlowReaders = 100;
constexpr int kUnboundedSenders = 16;
constexpr size_t kUnboundedBody = 16u << 20;

HostProcess g_host;

// ---- programs -------------------------------------------------------------

int run(std::vector<std::string> args, const std::string& out_file = "/dev/null") {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool on_path(const std::string& tool) { return run({"sh", "-c", "command -v " + tool}) == 0; }

// The tool, installing its package when it is missing; "" when it stays missing.
std::string anchor(const std::string& tool, const std::string& package) {
  if (on_path(tool)) return tool;
  fprintf(stderr, "installing %s...\n", package.c_str());
  run({"sh", "-c",
       "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends " + package +
           " || (apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "
           "--no-install-recommends " +
           package + ")"});
  if (on_path(tool)) return tool;
  fprintf(stderr, "%s is missing: its column stays empty\n", package.c_str());
  return "";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The cores of a list such as "4-5" or "4,6": false for a text that is none.
bool parse_cores(const std::string& text, cpu_set_t* cores) {
  CPU_ZERO(cores);
  std::stringstream list(text);
  std::string part;
  bool any = false;
  while (std::getline(list, part, ',')) {
    int first = -1, last = -1;
    const int fields = sscanf(part.c_str(), "%d-%d", &first, &last);
    if (fields == 1) last = first;
    if (fields < 1 || first < 0 || last < first || last >= CPU_SETSIZE) return false;
    for (int core = first; core <= last; ++core) CPU_SET(core, cores);
    any = true;
  }
  return any;
}

// Pins every thread of a server to HOST_BENCH_SERVER_CORES, if set; threads
// it starts later inherit the cores.
void pin_server(pid_t pid, const char* what) {
  const char* text = getenv("HOST_BENCH_SERVER_CORES");
  if (text == nullptr || pid <= 0) return;
  cpu_set_t cores;
  if (!parse_cores(text, &cores)) {
    fprintf(stderr, "HOST_BENCH_SERVER_CORES=%s is no list of cores\n", text);
    return;
  }
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const pid_t thread = static_cast<pid_t>(atoi(task.path().filename().c_str()));
    if (sched_setaffinity(thread, sizeof cores, &cores) != 0)
      fprintf(stderr, "cannot pin a thread of %s\n", what);
  }
  printf("(%s pinned to cores %s)\n", what, text);
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// nginx with one worker serving the run tree, as a plain static file server.
struct Nginx {
  pid_t pid = -1;
  HostProcess address;  // port and Host header; no cookie

  bool start(const std::string& nginx, const std::string& work, const std::string& root) {
    std::string dir = work + "/nginx";
    fs::create_directories(dir + "/tmp");
    int port = free_port();
    std::ofstream conf(dir + "/nginx.conf");
    conf << "worker_processes 1;\ndaemon off;\nmaster_process off;\n"
         << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
         << "events { worker_connections 4096; }\n"
         << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  tcp_nodelay on;\n"
         << "  keepalive_requests 1000000;\n  client_body_temp_path " << dir << "/tmp;\n"
         << "  types { text/css css; application/zip zip; }\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root << ";\n  }\n}\n";
    conf.close();
    std::vector<std::string> args = {
        nginx, "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, nginx.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      pid = -1;
      return false;
    }
    address.port = port;
    address.host = "127.0.0.1:" + std::to_string(port);
    // Up once it answers.
    for (int i = 0; i < 100; ++i) {
      Connection probe(address);
      if (probe.get(kTheme, false, 1000) == 200) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    return false;
  }

  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// ---- figures --------------------------------------------------------------

struct Latency {
  double median = -1;
  double p99 = -1;
  size_t count = 0;
  size_t failed = 0;  // requests that got no 200 (a closed connection, say)
};

Latency latency_of(std::vector<double> times) {
  Latency out;
  out.count = times.size();
  if (times.empty()) return out;
  std::sort(times.begin(), times.end());
  out.median = times[times.size() / 2];
  out.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  return out;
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

struct Throughput {
  double per_second = -1;
  double p99_ms = -1;
};

// 16 keep-alive clients of the benchmark's own for `seconds`.
Throughput own_clients(const HostProcess& server, const std::string& target, double seconds) {
  constexpr int kClients = 16;
  std::atomic<bool> stop{false};
  std::vector<std::vector<double>> times(kClients);
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      Connection c(server);
      while (!stop) {
        auto begin = Clock::now();
        if (c.get(target, true, 10000) != 200) break;
        times[i].push_back(ms_since(begin));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  double elapsed = ms_since(start) / 1000.0;
  std::vector<double> all;
  for (auto& t : times) all.insert(all.end(), t.begin(), t.end());
  Throughput out;
  out.per_second = all.size() / elapsed;
  out.p99_ms = latency_of(all).p99;
  return out;
}

// wrk's "99%  1.23ms" in milliseconds.
double wrk_milliseconds(const std::string& text) {
  double value = atof(text.c_str());
  if (text.find("us") != std::string::npos) return value / 1000;
  if (text.find("ms") != std::string::npos) return value;
  if (text.find('s') != std::string::npos) return value * 1000;
  return -1;
}

Throughput wrk_clients(const std::string& wrk, const std::string& work, const HostProcess& server,
                       const std::string& target, double seconds) {
  std::string out = work + "/wrk.txt";
  std::vector<std::string> args = {wrk,
                                   "-t4",
                                   "-c16",
                                   "-d" + std::to_string(static_cast<int>(seconds)) + "s",
                                   "--latency",
                                   "-H",
                                   "Host: " + server.host};
  if (!server.cookie.empty()) {
    args.push_back("-H");
    args.push_back("Cookie: moorview_token=" + server.cookie);
  }
  args.push_back("http://127.0.0.1:" + std::to_string(server.port) + target);
  Throughput result;
  if (run(args, out) != 0) return result;
  std::string text = read_file(out);
  size_t at = text.find("Requests/sec:");
  if (at != std::string::npos) result.per_second = atof(text.c_str() + at + 13);
  at = text.find(" 99%");
  if (at != std::string::npos) {
    std::istringstream rest(text.substr(at + 4));
    std::string value;
    rest >> value;
    result.p99_ms = wrk_milliseconds(value);
  }
  // Errors (non-2xx answers, timeouts) make the figure worthless.
  if (text.find("Non-2xx") != std::string::npos) result.per_second = -1;
  return result;
}

// Another local user's connections: idle ones that send nothing (opened
// again whenever the host closes them) and ones that trickle a request head
// that never ends, a byte every 100 ms each (opened again after the host's
// refusal).
class Siege {
 public:
  explicit Siege(const HostProcess& host) : host_(host) {}
  ~Siege() { stop(); }

  void start() {
    for (int i = 0; i < kIdle; ++i) idle_.push_back(bench::connect_host(host_));
    for (int i = 0; i < kTrickling; ++i) trickling_.push_back({bench::connect_host(host_), 0});
    thread_ = std::thread([this] { run(); });
  }

  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    for (int fd : idle_)
      if (fd >= 0) close(fd);
    for (auto& t : trickling_)
      if (t.fd >= 0) close(t.fd);
  }

  long reopened() const { return reopened_; }

 private:
  struct Trickle {
    int fd;
    size_t sent;
  };

  void reopen(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = bench::connect_host(host_);
    ++reopened_;
  }

  // After the host answered or closed: gone, so open it again.
  bool ended(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (fd < 0) return true;
    if (poll(&p, 1, 0) != 1) return false;
    char buffer[4096];
    return recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0;
  }

  void run() {
    const std::string head = "GET / HTTP/1.1\r\nHost: " + host_.host + "\r\nX-Slow: ";
    while (!stop_) {
      for (int& fd : idle_)
        if (ended(fd)) reopen(&fd);
      for (Trickle& t : trickling_) {
        if (ended(t.fd)) {
          reopen(&t.fd);
          t.sent = 0;
        }
        char byte = t.sent < head.size() ? head[t.sent] : 'a';
        if (t.fd >= 0) send(t.fd, &byte, 1, MSG_NOSIGNAL);
        ++t.sent;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  const HostProcess& host_;
  std::vector<int> idle_;
  std::vector<Trickle> trickling_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long> reopened_{0};
};

// Readers with the session, each asking for the archive and then taking one
// byte every 3 s, with a small receive buffer; one that the host closes
// asks again.
class SlowReaders {
 public:
  explicit SlowReaders(const HostProcess& host)
      : host_(host),
        request_("GET /zip?public%5Ctemp%5Coutput.zip HTTP/1.1\r\nHost: " + host.host +
                 "\r\nCookie: moorview_token=" + host.cookie + "\r\n\r\n") {}
  ~SlowReaders() { stop(); }

  void start() {
    fds_.assign(kSlowReaders, -1);
    for (int& fd : fds_) fd = open_one();
    thread_ = std::thread([this] {
      while (!stop_) {
        char byte;
        for (int& fd : fds_) {
          pollfd p{fd, POLLRDHUP, 0};
          if (fd >= 0 && (poll(&p, 1, 0) == 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR)))) {
            recv(fd, &byte, 1, MSG_DONTWAIT);
            continue;
          }
          if (fd >= 0) close(fd);  // closed by the host: ask again
          fd = open_one();
          ++reopened_;
        }
        for (int i = 0; i < 30 && !stop_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }

  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    for (int fd : fds_)
      if (fd >= 0) close(fd);
    fds_.clear();
  }

  long reopened() const { return reopened_; }

 private:
  int open_one() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(host_.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        send(fd, request_.data(), request_.size(), MSG_NOSIGNAL) < 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  const HostProcess& host_;
  const std::string request_;
  std::vector<int> fds_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long> reopened_{0};
};

// Clients with the session that post a form body without a length and send
// it on (up to kUnboundedBody each, so that a host that reads it all does
// not take the machine's memory); once the host answers or closes, they
// begin again.
class UnboundedBodies {
 public:
  explicit UnboundedBodies(const HostProcess& host) : host_(host) {}
  ~UnboundedBodies() { stop(); }

  void start() {
    for (int i = 0; i < kUnboundedSenders; ++i)
      threads_.emplace_back([this] {
        const std::string head = "POST /index.html HTTP/1.1\r\nHost: " + host_.host +
                                 "\r\nCookie: moorview_token=" + host_.cookie +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n";
        const std::string body(64 * 1024, 'a');
        while (!stop_) {
          int fd = bench::connect_host(host_);
          if (fd < 0) break;
          bool open = send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
          size_t sent = 0;
          while (open && !stop_) {
            pollfd p{fd, static_cast<short>(POLLIN | (sent < kUnboundedBody ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 100) < 0 || (p.revents & (POLLIN | POLLERR | POLLHUP))) break;
            if (!(p.revents & POLLOUT)) continue;
            if (send(fd, body.data(), body.size(), MSG_NOSIGNAL) < 0) break;
            sent += body.size();
            sent_ += body.size();
          }
          close(fd);
          ++bodies_;
        }
      });
  }

  void stop() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  long bodies() const { return bodies_; }
  double sent_mb() const { return sent_ / 1048576.0; }

 private:
  const HostProcess& host_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<long> bodies_{0};
  std::atomic<uint64_t> sent_{0};
};

// The host's resident memory in MB, from /proc.
double resident_mb(pid_t pid) {
  std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : atof(status.c_str() + at + 6) / 1024.0;
}

// `count` requests, each on a fresh connection as a page's first request,
// `pause_ms` apart, for at most `budget_ms` in all; those without a 200 are
// counted apart.
Latency user_requests(const std::string& target, int count, double budget_ms, int pause_ms) {
  std::vector<double> times;
  size_t failed = 0;
  auto start = Clock::now();
  for (int i = 0; i < count && ms_since(start) < budget_ms; ++i) {
    Connection c(g_host);
    auto begin = Clock::now();
    if (c.get(target, false, 60000) != 200) {
      ++failed;
      continue;
    }
    times.push_back(ms_since(begin));
    // Spread over several idle and head deadlines, so that the siege's
    // connections are closed and opened again meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
  Latency out = latency_of(times);
  out.failed = failed;
  return out;
}

// MB/s of downloading `target` whole, the best of three.
double download_rate(const HostProcess& server, const std::string& target) {
  double best = -1;
  for (int round = 0; round < 3; ++round) {
    int fd = bench::connect_host(server);
    if (fd < 0) return -1;
    std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: " + server.host + "\r\n" +
        (server.cookie.empty() ? "" : "Cookie: moorview_token=" + server.cookie + "\r\n") +
        "Connection: close\r\n\r\n";
    auto start = Clock::now();
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::vector<char> buffer(1 << 20);
    size_t total = 0;
    ssize_t n;
    while ((n = recv(fd, buffer.data(), buffer.size(), 0)) > 0) total += static_cast<size_t>(n);
    double seconds = ms_since(start) / 1000.0;
    close(fd);
    if (total < kArchiveBytes) return -1;
    best = std::max(best, kArchiveBytes / 1048576.0 / seconds);
  }
  return best;
}

// ---- set-up and report ----------------------------------------------------

// A run tree below `work` with the programs of `bin`, and its host started.
bool start_host(const std::string& bin, const std::string& work) {
  std::string root = work + "/run";
  fs::create_directories(root + "/bin");
  fs::create_directories(work + "/home");
  for (const char* name :
       {"moorview", "libgallery.so", "moorview-create-databases", "moorview-media"})
    fs::copy_file(bin + "/" + name, root + "/bin/" + name);
  fs::copy(RUN_TREE_TEMPLATE_DIR, root + "/template", fs::copy_options::recursive);
  std::vector<std::string> run_under;
  if (access("/usr/bin/prlimit", X_OK) == 0)
    run_under = {"/usr/bin/prlimit", "--nofile=" + std::to_string(kDescriptorLimit) + ":" +
                                         std::to_string(kDescriptorLimit)};
  else
    fprintf(stderr, "prlimit is missing: the host keeps its own descriptor limit\n");
  return bench::start_host(root, work + "/home", "", work, &g_host, run_under);
}

void write_archive(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
  for (size_t written = 0; written < kArchiveBytes; written += block.size())
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

void print(const char* what, double value, const char* unit) {
  if (value < 0)
    printf("%-62s  failed or timed out\n", what);
  else
    printf("%-62s %10.3f %s\n", what, value, unit);
}

void print_pair(const char* what, const Throughput& own, const Throughput& anchor) {
  printf("%-40s %11.0f req/s  p99 %7.2f ms", what, own.per_second, own.p99_ms);
  if (anchor.per_second > 0)
    printf("   nginx %9.0f req/s  p99 %7.2f ms   ratio %.2f", anchor.per_second, anchor.p99_ms,
           own.per_second / anchor.per_second);
  printf("\n");
}

void print_latency(const char* what, const Latency& loaded, const Latency& anchor) {
  printf(
      "%-40s median %8.2f ms  p99 %8.2f ms (%zu, %zu failed)   without them: median %6.2f ms  "
      "p99 %6.2f ms (%zu failed)\n",
      what, loaded.median, loaded.p99, loaded.count, loaded.failed, anchor.median, anchor.p99,
      anchor.failed);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 8192) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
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
  const std::string root = work + "/run";
  pin_server(g_host.pid, "the host");
  write_archive(root + kArchive);
  // The figures depend on how busy the machine is: say so beside them.
  std::string load = read_file("/proc/loadavg");
  printf("host_bench: %s (load average %s, %u cores)\n", bin.c_str(),
         load.substr(0, load.find(' ')).c_str(), std::thread::hardware_concurrency());
  {
    Connection probe(g_host);
    printf("(the library answers %s with status %d)\n", kPage, probe.get(kPage, false));
  }
  print("theme file, keep-alive connection (per request)", per_request(kTheme, true, 300), "ms");
  print("theme file, fresh connection (per request)", per_request(kTheme, false, 200), "ms");
  print("library page, keep-alive connection (per request)", per_request(kPage, true, 200), "ms");
  print("library page, fresh connection (per request)", per_request(kPage, false, 100), "ms");

  std::string nginx_tool = anchor("nginx", "nginx-light");
  std::string wrk = anchor("wrk", "wrk");
  Nginx nginx;
  bool have_nginx = !nginx_tool.empty() && nginx.start(nginx_tool, work, root);
  if (!nginx_tool.empty() && !have_nginx)
    fprintf(stderr, "nginx did not start: %s\n", read_file(work + "/nginx/error.log").c_str());
  if (have_nginx) pin_server(nginx.pid, "nginx");

  // Alternating rounds, the best of each: the machine may be shared.
  printf("\ntheme file, 16 keep-alive clients (%s, best of 3 rounds of 3 s)\n",
         wrk.empty() ? "own clients" : "wrk -t4 -c16");
  Throughput own, other;
  for (int round = 0; round < 3; ++round) {
    Throughput a =
        wrk.empty() ? own_clients(g_host, kTheme, 3) : wrk_clients(wrk, work, g_host, kTheme, 3);
    if (a.per_second > own.per_second) own = a;
    if (!have_nginx) continue;
    Throughput b = wrk.empty() ? own_clients(nginx.address, kTheme, 3)
                               : wrk_clients(wrk, work, nginx.address, kTheme, 3);
    if (b.per_second > other.per_second) other = b;
  }
  print_pair("  host", own, other);

  printf("\ndownload road: a 256 MB archive through /zip (best of 3)\n");
  double host_rate = download_rate(g_host, "/zip?public%5Ctemp%5Coutput.zip");
  double nginx_rate = have_nginx ? download_rate(nginx.address, kArchive) : -1;
  printf("  host %10.0f MB/s   nginx %10.0f MB/s   ratio %.2f\n", host_rate, nginx_rate,
         nginx_rate > 0 ? host_rate / nginx_rate : 0.0);
  nginx.stop();

  printf(
      "\nthe user's page and a theme file during each attack, against them without it just "
      "before\n(fresh connection per request; targets: median 50 ms, p99 200 ms)\n");
  {
    Latency page_alone = user_requests(kPage, 300, 30000, 2);
    Latency theme_alone = user_requests(kTheme, 300, 30000, 2);
    Siege siege(g_host);
    siege.start();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // all of them open and waiting
    Latency page_loaded = user_requests(kPage, 300, 45000, 40);
    Latency theme_loaded = user_requests(kTheme, 300, 45000, 40);
    long reopened = siege.reopened();
    siege.stop();
    printf(" %d idle + %d trickling connections, host limit %d descriptors\n", kIdle, kTrickling,
           kDescriptorLimit);
    print_latency("  library page", page_loaded, page_alone);
    print_latency("  theme file", theme_loaded, theme_alone);
    printf("  (the siege opened %ld connections again meanwhile)\n", reopened);
  }
  {
    Latency page_alone = user_requests(kPage, 200, 30000, 2);
    SlowReaders readers(g_host);
    readers.start();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // every response begun
    Latency page_loaded = user_requests(kPage, 200, 45000, 20);
    Latency theme_loaded = user_requests(kTheme, 200, 45000, 20);
    readers.stop();
    Latency theme_alone = user_requests(kTheme, 200, 30000, 2);
    printf(" %d readers of the archive, a byte every 3 s each (asked again %ld times)\n",
           kSlowReaders, readers.reopened());
    print_latency("  library page", page_loaded, page_alone);
    print_latency("  theme file", theme_loaded, theme_alone);
  }
  {
    Latency page_alone = user_requests(kPage, 200, 30000, 2);
    double memory_before = resident_mb(g_host.pid);
    UnboundedBodies senders(g_host);
    senders.start();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Latency page_loaded = user_requests(kPage, 200, 45000, 20);
    double memory_during = resident_mb(g_host.pid);
    senders.stop();
    printf(
        " %d clients sending bodies without a length (%ld bodies, %.0f MB sent; host memory "
        "%.0f MB before, %.0f MB during)\n",
        kUnboundedSenders, senders.bodies(), senders.sent_mb(), memory_before, memory_during);
    print_latency("  library page", page_loaded, page_alone);
  }

  bench::stop_host(&g_host);
  fs::remove_all(work);
  return 0;
}
