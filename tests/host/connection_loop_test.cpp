// The connection loop in this process, fed by a listening socket of the
// test: connections without the session are held to their share, the one
// waiting longest closed first and the user's never; a response the reader
// does not take holds no worker, nor does a long request hold the requests
// that arrived with it.
#include "connection_loop.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace gallery::host {
namespace {

constexpr size_t kShare = 4;

class ConnectionLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener_, 64), 0);
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    ASSERT_TRUE(loop_.start());
  }

  void TearDown() override {
    loop_.stop();
    for (int fd : open_) close(fd);
    close(listener_);
  }

  // "GET /vouch" shows the session, "GET /big" answers 8 MB, "GET /hold"
  // keeps the worker until `held_` is let go and "GET /gate" until `gated_`
  // is, anything else a short answer.
  static bool serve(ClientConnection& c) {
    size_t end = c.received.find("\r\n\r\n");
    std::string head = c.received.substr(0, end + 4);
    c.received.erase(0, end + 4);
    if (head.rfind("GET /vouch", 0) == 0) c.vouched = true;
    if (head.rfind("GET /hold", 0) == 0) {
      holding_ = true;
      while (held_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (head.rfind("GET /gate", 0) == 0) {
      ++gated_count_;
      while (gated_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string body = head.rfind("GET /big", 0) == 0 ? std::string(8 << 20, 'b') : "ok";
    std::string response =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    c.outgoing.append(response.data(), response.size());
    return true;
  }

  // Connects and hands the accepted end to the loop, as the server does.
  int connect_one(ConnectionLoop* loop = nullptr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(accepted, 0);
    (loop ? *loop : loop_).add(accepted);
    open_.push_back(fd);
    return fd;
  }

  static std::string exchange(int fd, const std::string& target) {
    ask(fd, target);
    return short_reply(fd);
  }

  static void ask(int fd, const std::string& target) {
    std::string request = "GET " + target + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }

  // What `fd` gets until a short answer's body has come (within 30 s each read).
  static std::string short_reply(int fd) {
    std::string got;
    char buffer[4096];
    while (got.find("\r\n\r\nok") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 30000) != 1) break;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  // True once the loop has closed `fd` (within 30 s).
  static bool closed_by_loop(int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    return poll(&p, 1, 30000) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
  }

  static bool still_open(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

  static inline std::atomic<bool> held_{false};
  static inline std::atomic<bool> holding_{false};
  static inline std::atomic<bool> gated_{false};
  static inline std::atomic<int> gated_count_{0};
  ConnectionLoop loop_{1, serve, kShare};
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> open_;
};

TEST_F(ConnectionLoopTest, ConnectionsWithoutTheSessionMakeRoomOldestFirst) {
  int user = connect_one();
  ASSERT_NE(exchange(user, "/vouch").find("ok"), std::string::npos);
  std::vector<int> silent;
  for (size_t i = 0; i < kShare; ++i) silent.push_back(connect_one());
  EXPECT_EQ(loop_.unvouched_count(), kShare);
  // Each new one closes the one that has waited longest.
  for (size_t i = 0; i < 2; ++i) {
    silent.push_back(connect_one());
    EXPECT_TRUE(closed_by_loop(silent[i])) << i;
    EXPECT_EQ(loop_.unvouched_count(), kShare);
  }
  for (size_t i = 2; i < silent.size(); ++i) EXPECT_TRUE(still_open(silent[i])) << i;
  // The user's connection is never taken for room, and still served.
  EXPECT_NE(exchange(user, "/again").find("ok"), std::string::npos);
  EXPECT_NE(exchange(silent.back(), "/late").find("ok"), std::string::npos);
}

// Under a flood of silent connections, a new connection whose request has
// arrived while every worker was busy is not the one closed for room.
TEST_F(ConnectionLoopTest, AConnectionWhoseRequestArrivedIsNotTakenForRoom) {
  held_ = true;
  holding_ = false;
  int busy = connect_one();
  const std::string hold = "GET /hold HTTP/1.1\r\n\r\n";
  ASSERT_EQ(send(busy, hold.data(), hold.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hold.size()));
  for (int i = 0; i < 30000 && !holding_; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(holding_);
  // The oldest waiting connection has sent its request; the worker cannot read it yet.
  int asking = connect_one();
  const std::string request = "GET /asked HTTP/1.1\r\n\r\n";
  ASSERT_EQ(send(asking, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::vector<int> silent;
  for (size_t i = 0; i + 2 < kShare; ++i) silent.push_back(connect_one());
  EXPECT_EQ(loop_.unvouched_count(), kShare);
  // The newcomer closes the oldest silent one instead.
  silent.push_back(connect_one());
  EXPECT_TRUE(closed_by_loop(silent.front()));
  EXPECT_TRUE(still_open(asking));
  held_ = false;
  EXPECT_NE(short_reply(asking).find("ok"), std::string::npos);
}

TEST_F(ConnectionLoopTest, AResponseNotReadHoldsNoWorker) {
  // With its one worker, the loop answers a second client while the first
  // reads nothing of its 8 MB.
  int slow = connect_one();
  std::string big = "GET /big HTTP/1.1\r\n\r\n";
  ASSERT_EQ(send(slow, big.data(), big.size(), MSG_NOSIGNAL), static_cast<ssize_t>(big.size()));
  int other = connect_one();
  EXPECT_NE(exchange(other, "/small").find("ok"), std::string::npos);
  // The slow reader still gets all of it, then its next answer.
  size_t total = 0;
  char buffer[65536];
  while (total < (8u << 20)) {
    pollfd p{slow, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) break;
    ssize_t n = recv(slow, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  EXPECT_GT(total, 8u << 20);
  EXPECT_NE(exchange(slow, "/after").find("ok"), std::string::npos);
}

// Requests found ready together are not held behind the first of them when
// it runs long: another worker answers them meanwhile.
TEST_F(ConnectionLoopTest, ALongRequestHoldsNoneThatArrivedWithIt) {
  constexpr int kWorkers = 3;
  ConnectionLoop loop(kWorkers, serve, 64);
  ASSERT_TRUE(loop.start());
  // Every worker waits at the gate, so that what comes next is found ready at once.
  gated_ = true;
  gated_count_ = 0;
  for (int i = 0; i < kWorkers; ++i) {
    ask(connect_one(&loop), "/gate");
    for (int t = 0; t < 30000 && gated_count_ <= i; ++t)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(gated_count_, kWorkers);
  held_ = true;
  int first = connect_one(&loop);
  ask(first, "/hold");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int second = connect_one(&loop), third = connect_one(&loop);
  ask(second, "/second");
  ask(third, "/third");
  gated_ = false;
  EXPECT_NE(short_reply(second).find("ok"), std::string::npos);
  EXPECT_NE(short_reply(third).find("ok"), std::string::npos);
  EXPECT_TRUE(still_open(first));  // still held, unanswered
  held_ = false;
  EXPECT_NE(short_reply(first).find("ok"), std::string::npos);
  loop.stop();
}

}  // namespace
}  // namespace gallery::host
