// The loopback server in this process, with a pool of two workers: waiting
// connections hold none, requests on one connection are served in order
// however they arrive, head limits hold, and file bodies sent from the disk
// arrive whole.
#include "loopback_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/loopback_socket.h"
#include "support/temp_folder.h"

namespace gallery::host {
namespace {

constexpr size_t kWorkers = 2;

class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<LoopbackServer>(kWorkers);
    // A reader on a loaded machine can stay unscheduled for seconds; what is
    // tested here is how bodies are framed, not how long a send may stall.
    server_->set_write_timeout(60, 0);
    server_->Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("hello " + req.get_param_value("n"), "text/plain");
    });
    server_->Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
      int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
      uint64_t offset = std::stoull(req.get_param_value("offset"));
      size_t length = std::stoul(req.get_param_value("length"));
      res.set_content_provider(
          length, "application/octet-stream",
          [fd, offset](size_t at, size_t count, httplib::DataSink& sink) {
            return send_file_body(sink, fd, offset + at, count);
          },
          [fd](bool) { ::close(fd); });
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    server_->widen_backlog();
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server_->is_running() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::yield();
    ASSERT_TRUE(server_->is_running());
  }

  void TearDown() override {
    for (int fd : open_) close(fd);
    if (server_->is_running()) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  int connect_socket() {
    const int fd = gallery_test::connect_loopback(port_);
    if (fd >= 0) open_.push_back(fd);
    return fd;
  }

  static bool send_all(int fd, const std::string& data) {
    return send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }

  // Reads `count` whole responses (each with a Content-Length) from `fd`;
  // a guard of 30 s stands for a hang.
  static std::vector<std::string> read_responses(int fd, size_t count) {
    std::vector<std::string> responses;
    std::string data;
    size_t need = std::string::npos;  // the length of the response begun, once its head is in
    while (responses.size() < count) {
      if (need == std::string::npos) {
        size_t head_end = data.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          size_t at = data.find("Content-Length: ");
          need = head_end + 4 + (at < head_end ? std::stoul(data.substr(at + 16, 20)) : 0);
        }
      }
      if (need != std::string::npos && data.size() >= need) {
        responses.push_back(data.substr(0, need));
        data.erase(0, need);
        need = std::string::npos;
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      char buffer[65536];
      ssize_t n = poll(&p, 1, 30000) == 1 ? recv(fd, buffer, sizeof buffer, 0) : -1;
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    return responses;
  }

  // True while the server has neither closed `fd` nor sent anything on it.
  static bool still_waiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

  static std::string body_of(const std::string& response) {
    return response.substr(response.find("\r\n\r\n") + 4);
  }

  std::string request(const std::string& target, bool close = false) const {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" +
           (close ? "Connection: close\r\n" : "") + "\r\n";
  }

  std::unique_ptr<LoopbackServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::vector<int> open_;
  std::string file_;
};

TEST_F(LoopbackServerTest, WaitingConnectionsBeyondThePoolDoNotDelayARequest) {
  // Three times as many silent connections as workers, and as many that were
  // served once and stay open.
  std::vector<int> silent, idle;
  for (size_t i = 0; i < 3 * kWorkers; ++i) {
    int fd = connect_socket();
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  for (size_t i = 0; i < 3 * kWorkers; ++i) {
    int fd = connect_socket();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, request("/hello?n=first")));
    ASSERT_EQ(read_responses(fd, 1).size(), 1u);
    idle.push_back(fd);
  }
  int fd = connect_socket();
  ASSERT_TRUE(send_all(fd, request("/hello?n=user", true)));
  std::vector<std::string> answer = read_responses(fd, 1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].substr(0, 12), "HTTP/1.1 200");
  EXPECT_EQ(body_of(answer[0]), "hello user");
  // Answered while every other connection still waits: none had to time
  // out to free a worker.
  for (int waiting : silent) EXPECT_TRUE(still_waiting(waiting));
  for (int waiting : idle) EXPECT_TRUE(still_waiting(waiting));
  // And each is still served when its request comes.
  for (int waiting : silent) {
    ASSERT_TRUE(send_all(waiting, request("/hello?n=late")));
    std::vector<std::string> late = read_responses(waiting, 1);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(body_of(late[0]), "hello late");
  }
  for (int waiting : idle) {
    ASSERT_TRUE(send_all(waiting, request("/hello?n=again")));
    std::vector<std::string> again = read_responses(waiting, 1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(body_of(again[0]), "hello again");
  }
}

TEST_F(LoopbackServerTest, RequestsAreServedInOrderHoweverTheyArrive) {
  int fd = connect_socket();
  ASSERT_GE(fd, 0);
  // Two whole requests and half a third in one write, then the rest of it
  // byte by byte.
  std::string third = request("/hello?n=3", true);
  ASSERT_TRUE(send_all(fd, request("/hello?n=1") + request("/hello?n=2") + third.substr(0, 9)));
  std::vector<std::string> first_two = read_responses(fd, 2);
  ASSERT_EQ(first_two.size(), 2u);
  EXPECT_EQ(body_of(first_two[0]), "hello 1");
  EXPECT_EQ(body_of(first_two[1]), "hello 2");
  for (size_t i = 9; i < third.size(); ++i) ASSERT_TRUE(send_all(fd, third.substr(i, 1)));
  std::vector<std::string> last = read_responses(fd, 1);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(body_of(last[0]), "hello 3");
}

TEST_F(LoopbackServerTest, OversizedHeadsAreRefusedAndTheConnectionClosed) {
  struct Case {
    std::string head;
    const char* status;
  } cases[] = {
      {"GET /hello?n=" + std::string(kMaxRequestLine + 10, 'a') + " HTTP/1.1\r\n", "414"},
      {"GET /hello HTTP/1.1\r\nX-Long: " + std::string(kMaxRequestHead + 10, 'b') + "\r\n", "431"},
      // Whole, but too large: the blank line arrives with the excess.
      {"GET /hello HTTP/1.1\r\nX-Long: " + std::string(kMaxRequestHead, 'c') + "\r\n\r\n", "431"},
  };
  for (const Case& c : cases) {
    int fd = connect_socket();
    ASSERT_GE(fd, 0);
    send_all(fd, c.head);
    std::vector<std::string> answer = read_responses(fd, 1);
    ASSERT_EQ(answer.size(), 1u) << c.status;
    EXPECT_EQ(answer[0].substr(9, 3), c.status);
    EXPECT_TRUE(read_responses(fd, 1).empty()) << "closed after the refusal";
  }
}

TEST_F(LoopbackServerTest, FileBodiesArriveWholeFromAnyOffset) {
  gallery_test::TempFolder tmp;
  file_ = tmp.path() + "/data.bin";
  // Larger than a socket buffer, so that sending waits for the reader.
  std::string bytes(3 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 12));
  {
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  struct Case {
    uint64_t offset;
    size_t length;
  } cases[] = {{0, bytes.size()}, {12345, 1}, {1000, bytes.size() - 1000}, {0, 70000}};
  int fd = connect_socket();
  ASSERT_GE(fd, 0);
  for (const Case& c : cases) {
    ASSERT_TRUE(send_all(fd, request("/file?offset=" + std::to_string(c.offset) +
                                     "&length=" + std::to_string(c.length))));
    std::vector<std::string> answer = read_responses(fd, 1);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(body_of(answer[0]) == bytes.substr(c.offset, c.length))
        << c.offset << "+" << c.length;
  }
  // The next request on the same connection is answered normally.
  ASSERT_TRUE(send_all(fd, request("/hello?n=after")));
  std::vector<std::string> after = read_responses(fd, 1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(body_of(after[0]), "hello after");
}

}  // namespace
}  // namespace gallery::host
