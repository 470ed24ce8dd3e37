// The outgoing queue over a socket pair with small buffers: bytes, file
// parts and made bodies leave in order however often the socket fills, and a
// failing source or a short file ends the connection.
#include "outgoing_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/temp_folder.h"

namespace gallery::host {
namespace {

std::string pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * 131 + static_cast<size_t>(seed) + (i >> 12));
  return bytes;
}

class OutgoingBytesTest : public ::testing::Test {
 protected:
  void SetUp() override { open_pair(); }
  void TearDown() override { close_pair(); }

  void open_pair() {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
    int small = 4096;
    setsockopt(pair_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair_[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    fcntl(pair_[0], F_SETFL, fcntl(pair_[0], F_GETFL) | O_NONBLOCK);
  }
  void close_pair() {
    close(pair_[0]);
    close(pair_[1]);
  }

  // Sends the queue to the end, reading between the sends as a slow reader
  // would; what arrived, and how often the socket was full.
  std::string drain(OutgoingBytes& out, SendState* last, int* blocked) {
    std::string got;
    char buffer[3000];
    *blocked = 0;
    while ((*last = out.send_some(pair_[0])) == SendState::kBlocked) {
      ++*blocked;
      pollfd p{pair_[1], POLLIN, 0};
      if (poll(&p, 1, 30000) != 1) break;
      ssize_t n = recv(pair_[1], buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    shutdown(pair_[0], SHUT_WR);
    ssize_t n;
    while ((n = recv(pair_[1], buffer, sizeof buffer, 0)) > 0)
      got.append(buffer, static_cast<size_t>(n));
    return got;
  }

  int pair_[2] = {-1, -1};
  gallery_test::TempFolder tmp_;
};

TEST_F(OutgoingBytesTest, PiecesLeaveInOrderAcrossFullSockets) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n", file_bytes = pattern(300000, 1),
                    made_bytes = pattern(700000, 2), tail = pattern(5000, 3);
  int fd = ::open(tmp_.write("f.bin", file_bytes).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  OutgoingBytes out;
  out.append(head.data(), head.size());
  ASSERT_TRUE(out.append_file(fd, 1000, 200000));
  close(fd);  // the queue keeps its own descriptor
  int pieces = 0;
  out.append_made(made_bytes.size(), [&](uint64_t at, size_t want, std::string* piece) {
    ++pieces;
    piece->append(made_bytes, static_cast<size_t>(at), want);
    return true;
  });
  out.append(tail.data(), tail.size());
  EXPECT_FALSE(out.only_plain());
  SendState last;
  int blocked = 0;
  std::string got = drain(out, &last, &blocked);
  EXPECT_EQ(last, SendState::kSent);
  EXPECT_TRUE(out.empty());
  EXPECT_GT(blocked, 10);  // the reader was slow
  EXPECT_GT(pieces, 1);    // made as it was sent, not at once
  EXPECT_TRUE(got == head + file_bytes.substr(1000, 200000) + made_bytes + tail);
  // Every kind of piece counts in what was sent.
  EXPECT_EQ(out.sent_bytes(), got.size());
}

TEST_F(OutgoingBytesTest, FailingSourcesEndTheConnection) {
  const std::string file_bytes = pattern(1000, 4);
  struct Case {
    const char* what;
    bool file;  // else a made body
  } cases[] = {{"a file shorter than its part", true}, {"a made body whose source fails", false}};
  for (const Case& c : cases) {
    close_pair();
    open_pair();
    OutgoingBytes out;
    out.append("x", 1);
    if (c.file) {
      int fd = ::open(tmp_.write("short.bin", file_bytes).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_TRUE(out.append_file(fd, 0, 5000));
      close(fd);
    } else {
      out.append_made(600000, [](uint64_t at, size_t want, std::string* piece) {
        if (at > 0) return false;
        piece->append(want, 'm');
        return true;
      });
    }
    SendState last;
    int blocked = 0;
    drain(out, &last, &blocked);
    EXPECT_EQ(last, SendState::kFailed) << c.what;
  }
}

}  // namespace
}  // namespace gallery::host
