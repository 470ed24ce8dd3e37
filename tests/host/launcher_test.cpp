// The launcher at the root of a run tree: started from there it starts the
// host, which opens the sign-in address through xdg-open (a stand-in here
// that keeps what it was given); started from another folder it says so and
// exits non-zero.
#include <dirent.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "default_port.h"
#include "host_fixture.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

constexpr int kDefaultPort = kDefaultListenPort;

// A socket bound to the loopback `port`, or -1 when the port is taken.
int bind_port(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  close(fd);
  return -1;
}

bool port_is_free(int port) {
  const int fd = bind_port(port);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// Moves the calling process into a network namespace of its own with its
// loopback interface up, where the default port is free whatever else runs
// on the machine. Needs root (CI runs as root); false when it cannot. Only
// system calls: it runs between fork and exec.
bool enter_own_network() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq loopback{};
  memcpy(loopback.ifr_name, "lo", 3);
  bool up = ioctl(fd, SIOCGIFFLAGS, &loopback) == 0;
  loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
  close(fd);
  return up;
}

// Whether a child process can have a network of its own.
bool own_network_possible() {
  const pid_t pid = fork();
  if (pid == 0) _exit(enter_own_network() ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The processes whose program is `exe`.
std::vector<pid_t> processes_of(const std::string& exe) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0) continue;
    std::error_code error;
    const fs::path target = fs::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", error);
    if (!error && target == exe) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

class LauncherTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    fs::copy_file(LAUNCH_PATH, root_ + "/launch");
    fs::permissions(root_ + "/launch", fs::perms::owner_all);
    stub_ = tmp_.path() + "/stub";
    fs::create_directories(stub_);
    const std::string script = stub_ + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\ncat \"$1\" > \"" << stub_ << "/opened.tmp\" && mv \""
                          << stub_ << "/opened.tmp\" \"" << stub_ << "/opened.html\"\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  void TearDown() override {
    for (pid_t pid : processes_of(root_ + "/bin/moorview")) kill(pid, SIGTERM);
    for (int i = 0; i < 100 && !processes_of(root_ + "/bin/moorview").empty(); ++i)
      usleep(50 * 1000);
    HostFixture::TearDown();
  }

  // Runs the launcher in `folder` with extra arguments, in a network of its
  // own when `own_network`; its exit status.
  int run_launcher(const std::string& folder, std::vector<std::string> extra,
                   bool own_network = false) {
    std::vector<std::string> args = {root_ + "/launch"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"HOME=" + home_, "XDG_DATA_HOME=" + home_ + "/.local/share",
                                    "TMPDIR=" + tmp_.path() + "/uploads",
                                    "PATH=" + stub_ + ":/usr/bin:/bin"};
    // As in the host tests: without the runtime's guess at thread-local
    // blocks, which makes the leak check crash now and then at exit.
    if (const char* asan = getenv("ASAN_OPTIONS"))
      env.push_back(std::string("ASAN_OPTIONS=") + asan + ":intercept_tls_get_addr=0");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = tmp_.path() + "/launch-out.txt";
    const std::string err = tmp_.path() + "/launch-err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
          chdir(folder.c_str()) != 0 || (own_network && !enter_own_network()))
        _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (pid < 0) return -2;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string stub_;
};

TEST_F(LauncherTest, StartsTheHostWhichOpensTheSignInAddress) {
  // The host listens on the default port: in a network of its own that port
  // is free. Without one (not root), a taken port skips the test, but fails
  // it in CI, where nothing may pass by being skipped.
  const bool own_network = own_network_possible();
  if (!own_network && !port_is_free(kDefaultPort)) {
    const char* ci = getenv("CI");
    if (ci != nullptr && std::string(ci) == "true")
      FAIL() << "port " << kDefaultPort << " is in use and no network of its own can be made";
    GTEST_SKIP() << "port " << kDefaultPort << " is in use";
  }
  // Held here meanwhile, the port is taken outside the host's network.
  const int held = own_network ? bind_port(kDefaultPort) : -1;
  // Arguments of the launcher are not passed on to the host.
  EXPECT_EQ(run_launcher(root_, {"--port", "1"}, own_network), 0);
  std::string opened;
  // The host opens it once it has started: a minute at most, also on a
  // loaded machine.
  for (int i = 0; i < 1200 && opened.empty(); ++i) {
    usleep(50 * 1000);
    opened = file_text(stub_ + "/opened.html");
  }
  // The page forwards to the run's names on the default port.
  size_t at = opened.find("http://public-");
  ASSERT_NE(at, std::string::npos) << opened << file_text(tmp_.path() + "/launch-err.txt");
  EXPECT_EQ(opened.substr(at + 14 + 32, 33),
            ".localhost:" + std::to_string(kDefaultPort) + "/?moorview_token=")
      << opened;
  EXPECT_EQ(processes_of(root_ + "/bin/moorview").size(), 1u);
  EXPECT_TRUE(fs::exists(root_ + "/data/public/db"));
  if (held >= 0) close(held);
}

// Outside the machine's range of temporary ports, an outgoing connection of
// another program never holds the default port after a stop.
TEST(DefaultPortTest, LiesOutsideTheTemporaryPorts) {
  int low = 32768;
  int high = 60999;
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  range >> low >> high;
  EXPECT_TRUE(kDefaultPort < low || kDefaultPort > high) << low << "-" << high;
  EXPECT_GT(kDefaultPort, 1023);  // no privilege needed
}

// A taken port: the host says so and how to start on another one.
using BusyPortTest = HostFixture;

TEST_F(BusyPortTest, TakenPortIsNamedWithTheWayOut) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t size = sizeof addr;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  start(false, {"--port", port, "--no-browser"});
  EXPECT_EQ(wait_exit(), 1);
  const std::string said = errors();
  EXPECT_NE(said.find("cannot listen on 127.0.0.1:" + port + ": the port is taken"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("--port N"), std::string::npos) << said;
  EXPECT_NE(said.find("make run PORT=N"), std::string::npos) << said;
  close(fd);
}

TEST_F(LauncherTest, FromAnotherFolderItSaysSoAndFails) {
  EXPECT_EQ(run_launcher(tmp_.path(), {}), 1);
  EXPECT_NE(file_text(tmp_.path() + "/launch-err.txt").find("bin/moorview"), std::string::npos);
  EXPECT_TRUE(processes_of(root_ + "/bin/moorview").empty());
}

}  // namespace
}  // namespace gallery::host
