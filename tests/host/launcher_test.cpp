// The launcher at the root of a run tree: started from there it starts the
// host, which opens the sign-in address through xdg-open (a stand-in here
// that keeps what it was given); started from another folder it says so and
// exits non-zero.
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

// The default port the launcher's host listens on.
constexpr int kDefaultPort = 47800;

bool port_is_free(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return free;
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

  // Runs the launcher in `folder` with extra arguments; its exit status.
  int run_launcher(const std::string& folder, std::vector<std::string> extra) {
    std::vector<std::string> args = {root_ + "/launch"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"HOME=" + home_, "XDG_DATA_HOME=" + home_ + "/.local/share",
                                    "TMPDIR=" + tmp_.path() + "/uploads",
                                    "PATH=" + stub_ + ":/usr/bin:/bin"};
    if (const char* asan = getenv("ASAN_OPTIONS"))
      env.push_back(std::string("ASAN_OPTIONS=") + asan);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string out = tmp_.path() + "/launch-out.txt";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string err = tmp_.path() + "/launch-err.txt";
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -2;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string stub_;
};

TEST_F(LauncherTest, StartsTheHostWhichOpensTheSignInAddress) {
  if (!port_is_free(kDefaultPort)) GTEST_SKIP() << "port " << kDefaultPort << " is in use";
  // Arguments of the launcher are not passed on to the host.
  EXPECT_EQ(run_launcher(root_, {"--port", "1"}), 0);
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
  EXPECT_EQ(opened.substr(at + 14 + 32, 33), ".localhost:47800/?moorview_token=") << opened;
  EXPECT_EQ(processes_of(root_ + "/bin/moorview").size(), 1u);
  EXPECT_TRUE(fs::exists(root_ + "/data/public/db"));
}

TEST_F(LauncherTest, FromAnotherFolderItSaysSoAndFails) {
  EXPECT_EQ(run_launcher(tmp_.path(), {}), 1);
  EXPECT_NE(file_text(tmp_.path() + "/launch-err.txt").find("bin/moorview"), std::string::npos);
  EXPECT_TRUE(processes_of(root_ + "/bin/moorview").empty());
}

}  // namespace
}  // namespace gallery::host
