// Whole-program timings of bin/moorview over loopback: per-request time of a
// theme file and of a library page on a keep-alive connection and on fresh
// connections, requests per second with 16 clients, and the time of one
// request while 200 idle and 8 trickling connections are open.
//
//   host_bench [folder with moorview, libgallery.so, moorview-create-databases]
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int g_port = 0;
std::string g_host, g_cookie;

int connect_host() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(g_port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One HTTP/1.1 client connection that reconnects when the server closes.
class Connection {
 public:
  ~Connection() { drop(); }

  // Sends a GET and reads the whole response. Returns the status, -1 on
  // failure or when nothing came within `timeout_ms`.
  int get(const std::string& target, bool keep_alive, int timeout_ms = 30000) {
    if (fd_ < 0 && (fd_ = connect_host()) < 0) return -1;
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + g_host + "\r\n" +
                          (g_cookie.empty() ? "" : "Cookie: moorview_token=" + g_cookie + "\r\n") +
                          (keep_alive ? "" : "Connection: close\r\n") + "\r\n";
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      drop();
      return -1;
    }
    std::string data;
    size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
      if (!fill(&data, timeout_ms)) return fail();
    head_ = data.substr(0, head_end + 2);
    size_t length = 0;
    size_t at = head_.find("Content-Length: ");
    if (at != std::string::npos) length = strtoul(head_.c_str() + at + 16, nullptr, 10);
    while (data.size() < head_end + 4 + length)
      if (!fill(&data, timeout_ms)) return fail();
    int status = atoi(head_.c_str() + 9);
    if (!keep_alive || head_.find("Connection: close") != std::string::npos) drop();
    return status;
  }

  const std::string& head() const { return head_; }

 private:
  bool fill(std::string* data, int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[65536];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data->append(buffer, static_cast<size_t>(n));
    return true;
  }
  int fail() {
    drop();
    return -1;
  }
  void drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  std::string head_;
};

struct Host {
  pid_t pid = -1;
  std::string token;
};

std::string read_line(int fd, int timeout_ms) {
  std::string line;
  char c;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) break;
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

bool start_host(const std::string& bin, const std::string& work, Host* host) {
  std::string root = work + "/run";
  fs::create_directories(root + "/bin");
  fs::create_directories(work + "/home");
  for (const char* name : {"moorview", "libgallery.so", "moorview-create-databases"})
    fs::copy_file(bin + "/" + name, root + "/bin/" + name);
  fs::copy(RUN_TREE_TEMPLATE_DIR, root + "/template", fs::copy_options::recursive);

  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = root + "/bin/moorview";
  std::vector<std::string> args = {program, "--port", "0", "--no-browser"};
  std::vector<std::string> env = {"HOME=" + work + "/home",
                                  "XDG_DATA_HOME=" + work + "/home/.local/share",
                                  "TMPDIR=" + work, "PATH=/usr/bin:/bin"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int rc = posix_spawn(&host->pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) return false;
  std::string line = read_line(fds[0], 30000);
  close(fds[0]);
  const std::string prefix = "moorview: listening on http://public.localhost:";
  size_t eq = line.find("/?moorview_token=");
  if (line.compare(0, prefix.size(), prefix) != 0 || eq == std::string::npos) return false;
  g_port = atoi(line.c_str() + prefix.size());
  g_host = "public.localhost:" + std::to_string(g_port);
  host->token = line.substr(eq + 17);
  return true;
}

// Signs in with the printed token and keeps the cookie it sets.
bool sign_in(const Host& host) {
  Connection c;
  if (c.get("/?moorview_token=" + host.token, false) != 303) return false;
  size_t at = c.head().find("Set-Cookie: moorview_token=");
  if (at == std::string::npos) return false;
  at += 27;
  g_cookie = c.head().substr(at, c.head().find(';', at) - at);
  return true;
}

// Mean milliseconds per request over `count` requests.
double per_request(const std::string& target, bool keep_alive, int count) {
  Connection c;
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
      Connection c;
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
  for (int i = 0; i < 200; ++i) open_fds.push_back(connect_host());
  std::string partial = "GET " + target + " HTTP/1.1\r\nHost: " + g_host + "\r\n";
  std::vector<int> trickling;
  for (int i = 0; i < 8; ++i) {
    int fd = connect_host();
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
    Connection c;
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
  Host host;
  if (!start_host(bin, work, &host) || !sign_in(host)) {
    fprintf(stderr, "host_bench: cannot start and sign in to %s/moorview\n", bin.c_str());
    if (host.pid > 0) kill(host.pid, SIGKILL);
    fs::remove_all(work);
    return 1;
  }
  const std::string theme = "/template/themes/default/theme.css";
  const std::string page = "/index.html";
  printf("host_bench: %s\n", bin.c_str());
  {
    Connection probe;
    printf("(the library answers %s with status %d)\n", page.c_str(), probe.get(page, false));
  }
  print("theme file, keep-alive connection (per request)", per_request(theme, true, 300), "ms");
  print("theme file, fresh connection (per request)", per_request(theme, false, 200), "ms");
  print("library page, keep-alive connection (per request)", per_request(page, true, 200), "ms");
  print("library page, fresh connection (per request)", per_request(page, false, 100), "ms");
  print("theme file, 16 keep-alive clients", requests_per_second(theme, 16, 3.0), "requests/s");
  print("theme file behind 200 idle + 8 trickling (median of 5)", behind_idle_and_trickling(theme), "ms");
  kill(host.pid, SIGTERM);
  waitpid(host.pid, nullptr, 0);
  fs::remove_all(work);
  return 0;
}
