// Clients that try to hold the host, through the real host: bodies without
// a bound, heads whose lines the parser would split otherwise than the
// framing, slow readers of large files, and more silent connections than
// the host has descriptors.
#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "connection_loop.h"
#include "host_fixture.h"

namespace gallery::host {
namespace {

class HostSiege : public HostFixture {
 protected:
  std::string post_head(const std::string& headers) const {
    return "POST /index.html HTTP/1.1\r\nHost: " + own_host() +
           "\r\nCookie: moorview_token=" + session_ +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + headers + "\r\n";
  }

  // True while the host has neither closed `fd` nor sent anything on it.
  static bool still_waiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }
};

TEST_F(HostSiege, BodiesWithoutABoundAreRefusedBeforeTheyAreRead) {
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  const std::string chunked_body = "5\r\nhello\r\n0\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    const char* status;
  } cases[] = {
      // Read until the client closed: 308 MB went into memory.
      {"no length", post_head("") + "a=1&b=2", "411"},
      {"no length, empty", post_head(""), "411"},
      // A lone LF ends a line for the parser only: the chunked body passed.
      {"LF", post_head("X-A: a\nTransfer-Encoding: chunked\r\n") + chunked_body, "400"},
      {"CR", post_head("X-A: a\rTransfer-Encoding: chunked\r\n") + chunked_body, "400"},
      {"LF in a GET", get_request(kTheme, true, "X-A: a\nContent-Length: 5\r\n") + "hello", "400"},
  };
  for (const Case& c : cases) {
    // The client keeps the connection open: the answer comes without it.
    std::string response = raw_exchange(c.request);
    EXPECT_EQ(response.substr(0, 12), std::string("HTTP/1.1 ") + c.status)
        << c.what << ": " << response;
    EXPECT_EQ(response.find("HTTP/1.1 ", 1), std::string::npos) << c.what << ": " << response;
  }
  // The form the pages send still passes.
  std::string form = post_head("Content-Length: 3\r\nConnection: close\r\n") + "a=1";
  EXPECT_EQ(raw_exchange(form).substr(0, 12), "HTTP/1.1 200");
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostSiege, SlowReadersOfLargeFilesHoldNoWorker) {
  // A large file, sparse so that it costs no disk; laid down after the start,
  // whose sweep removes media files that no row names.
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  tmp_.write("run/data/public/_upload/2024/big.jpg", "");
  ASSERT_EQ(truncate((root_ + "/data/public/_upload/2024/big.jpg").c_str(), 1ll << 30), 0);
  // More readers than workers, each taking a little now and then: held by
  // them, every worker waited for its reader, and the user's page for minutes.
  std::vector<int> readers;
  const std::string request = get_request("/public/_upload/2024/big.jpg");
  for (size_t i = 0; i < kRequestWorkers + 8; ++i) {
    int fd = connect_socket();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    readers.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::atomic<size_t> answered{0};
  std::vector<std::string> heads(readers.size());
  std::thread reading([&] {
    std::vector<char> buffer(256 * 1024);
    while (!done) {
      for (size_t i = 0; i < readers.size(); ++i) {
        ssize_t n = recv(readers[i], buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0 || heads[i].size() >= 64) continue;
        heads[i].append(buffer.data(), static_cast<size_t>(n));
        if (heads[i].size() >= 64) ++answered;
      }
      usleep(200 * 1000);
    }
  });
  std::string page = raw_exchange(get_request("/index.html", true, "Connection: close\r\n"));
  EXPECT_EQ(page.substr(0, 12), "HTTP/1.1 200");
  // Every reader is being answered too.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (answered < readers.size() && std::chrono::steady_clock::now() < give_up) usleep(10 * 1000);
  done = true;
  reading.join();
  for (const std::string& head : heads) EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 200");
  for (int fd : readers) close(fd);
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostSiege, SilentConnectionsBeyondTheirShareAreClosedOldestFirst) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/prlimit";
  constexpr size_t kLimit = 512, kSilent = 1000;
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max < kSilent + 200) GTEST_SKIP() << "this process may open too few files";
  own.rlim_cur = own.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
  run_under_ = {"/usr/bin/prlimit",
                "--nofile=" + std::to_string(kLimit) + ":" + std::to_string(kLimit)};
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());

  // Another local user's connections, twice the host's descriptors: it held
  // them all up to its limit, and the user's page waited for the idle
  // deadline to free descriptors.
  std::vector<int> silent;
  for (size_t i = 0; i < kSilent; ++i) {
    int fd = connect_socket();
    ASSERT_GE(fd, 0) << i;
    silent.push_back(fd);
  }
  size_t most_held = 0, closed = 0;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (closed < kSilent - kLimit / 2 - 50 && std::chrono::steady_clock::now() < give_up) {
    most_held = std::max(most_held, sockets_of(pid_));
    closed = 0;
    for (int fd : silent) closed += still_waiting(fd) ? 0u : 1u;
    usleep(10 * 1000);
  }
  EXPECT_LT(most_held, kLimit * 3 / 4) << "the host held " << most_held << " sockets";
  EXPECT_GE(closed, kSilent - kLimit / 2 - 50);
  for (size_t i = 0; i < 100; ++i) EXPECT_FALSE(still_waiting(silent[i])) << i;

  std::string page = raw_exchange(get_request("/index.html", true, "Connection: close\r\n"));
  EXPECT_EQ(page.substr(0, 12), "HTTP/1.1 200");
  for (int fd : silent) close(fd);
  EXPECT_EQ(stop(), 0);
}

}  // namespace
}  // namespace gallery::host
