// The host's road to private media: a registered user's enciphered video,
// served by byte ranges that the library deciphers read by read.
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>

#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "host_fixture.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

constexpr char kFileKey[] = "annsfilekey";
constexpr char kVideo[] = "/private/_upload/clip/v.mp4";

// Bytes that differ at every position of a block and of a read.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 997);
  return bytes;
}

// VmHWM of a process, in kB (0 when unknown).
long peak_resident_kb(pid_t pid) {
  std::string status = file_text("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
}

class HostPrivateMedia : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
    private_host_ = private_host();
    // A navigation to the private pseudo host shows the private gallery;
    // the first user registers there and is logged in.
    auto c = client();
    auto navigate = headers(private_host_);
    navigate.emplace("Sec-Fetch-Mode", "navigate");
    navigate.emplace("Sec-Fetch-Dest", "document");
    ASSERT_EQ(status_of(c.Get("/index.html", navigate)), 200);
    auto form = headers(private_host_);
    form.emplace("Origin", "http://" + private_host_);
    form.emplace("Sec-Fetch-Site", "same-origin");
    ASSERT_EQ(status_of(c.Post("/index.html?act=register", form,
                               std::string("login=ann&password=pw&password_conf=pw&mail_address=&"
                                           "enckey=") +
                                   kFileKey,
                               "application/x-www-form-urlencoded")),
              200);
  }

  void TearDown() override {
    gallery_state().forget_file_key();
    HostFixture::TearDown();
  }

  // Stores `plain` as the user's enciphered video.
  void store_video(const std::string& plain) {
    std::string source = tmp_.write("plain.mp4", plain);
    fs::create_directories(root_ + "/data/private/_upload/clip");
    gallery_state().file_key = kFileKey;
    ASSERT_EQ(file_cipher().rekey_file_cipher(), FileCipherResult::kFileCipherOk);
    ASSERT_EQ(file_cipher().encrypt_file(source, root_ + "/data/private/_upload/clip/v.mp4.krf"),
              FileCipherResult::kFileCipherOk);
  }

  httplib::Headers with_range(const std::string& range) const {
    auto h = headers(private_host_);
    if (!range.empty()) h.emplace("Range", range);
    return h;
  }

  void log_out() {
    auto c = client();
    ASSERT_TRUE(c.Get("/a.html", headers(private_host_)));
  }

  std::string private_host_;
};

TEST_F(HostPrivateMedia, RangesGiveThePlainBytes) {
  // Five bytes past whole blocks (a pad of 3), and more than two of the
  // host's 256 KB reads.
  const std::string plain = pattern(600 * 1024 + 5);
  ASSERT_NO_FATAL_FAILURE(store_video(plain));
  const uint64_t n = plain.size();
  const uint64_t read = 256 * 1024;
  struct Case {
    const char* name;
    std::string range;
    uint64_t first, last;  // expected, inclusive
  };
  const Case cases[] = {
      {"start", "bytes=0-99", 0, 99},
      {"middle", "bytes=300000-300999", 300000, 300999},
      {"end", "bytes=" + std::to_string(n - 10) + "-" + std::to_string(n - 1), n - 10, n - 1},
      {"across two reads", "bytes=" + std::to_string(read - 3) + "-" + std::to_string(read + 4),
       read - 3, read + 4},
      {"three reads from mid-block", "bytes=13-" + std::to_string(2 * read + 20), 13,
       2 * read + 20},
      {"open-ended", "bytes=0-", 0, n - 1},
      {"open-ended from the middle", "bytes=500001-", 500001, n - 1},
      {"suffix", "bytes=-1000", n - 1000, n - 1},
      {"suffix longer than the file", "bytes=-99999999", 0, n - 1},
      {"end cut at the file", "bytes=614000-99999999", 614000, n - 1},
  };
  auto c = client();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = c.Get(kVideo, with_range(k.range));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 206);
    EXPECT_EQ(r->get_header_value("Content-Type"), "video/mp4");
    EXPECT_EQ(r->get_header_value("Content-Range"), "bytes " + std::to_string(k.first) + "-" +
                                                        std::to_string(k.last) + "/" +
                                                        std::to_string(n));
    EXPECT_TRUE(r->body == plain.substr(k.first, k.last - k.first + 1));
  }
  auto whole = c.Get(kVideo, with_range(""));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_TRUE(whole->body == plain);

  for (const std::string& beyond : {"bytes=" + std::to_string(n) + "-", std::string("bytes=-0")}) {
    auto r = c.Get(kVideo, with_range(beyond));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 416) << beyond;
    EXPECT_EQ(r->get_header_value("Content-Range"), "bytes */" + std::to_string(n));
  }

  ASSERT_NO_FATAL_FAILURE(log_out());
  EXPECT_EQ(status_of(c.Get(kVideo, with_range("bytes=0-99"))), 403);
  EXPECT_EQ(status_of(c.Get(kVideo, with_range(""))), 403);
  EXPECT_EQ(stop(), 0);
}

// The archive of a listing in the private gallery holds deciphered media:
// it goes at the log-out, and with the run when the user never logged out.
TEST_F(HostPrivateMedia, PlainArchiveGoesAtLogOutAndWithTheRun) {
  const std::string archive = root_ + "/data/private/temp/output.zip";
  auto c = client();
  auto build = [&] {
    auto h = headers(private_host_);
    h.emplace("Sec-Fetch-Site", "same-origin");
    auto r = c.Get("/index.html?act=zip", h);
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("\"ok\""), std::string::npos) << r->body;
    EXPECT_TRUE(fs::exists(archive));
  };
  ASSERT_NO_FATAL_FAILURE(build());
  ASSERT_NO_FATAL_FAILURE(log_out());
  EXPECT_FALSE(fs::exists(archive));

  auto form = headers(private_host_);
  form.emplace("Origin", "http://" + private_host_);
  form.emplace("Sec-Fetch-Site", "same-origin");
  ASSERT_EQ(status_of(c.Post("/index.html?act=login", form, "login=ann&password=pw",
                             "application/x-www-form-urlencoded")),
            200);
  ASSERT_NO_FATAL_FAILURE(build());
  EXPECT_EQ(stop(), 0);
  EXPECT_FALSE(fs::exists(archive));
  for (const auto& entry : fs::directory_iterator(root_ + "/data/private/temp"))
    EXPECT_EQ(entry.path().string().find("zip"), std::string::npos) << entry.path();
}

// "bytes=0-" of a large video, as a <video> element asks: the host streams
// it and holds no copy of the file, and a log-out while it streams ends the
// stream. The body is any whole number of blocks (it deciphers to noise),
// so the file is written directly.
TEST_F(HostPrivateMedia, LargeVideoIsStreamedNotHeld) {
  const size_t body_size = 64u << 20;
  {
    std::string krf(8, '\0');
    krf[0] = 1;
    fs::create_directories(root_ + "/data/private/_upload/clip");
    std::ofstream out(root_ + "/data/private/_upload/clip/v.mp4.krf", std::ios::binary);
    out << krf;
    std::string block = pattern(1 << 20);
    for (size_t done = 0; done < body_size; done += block.size()) out << block;
  }
  {
    auto c = client();
    ASSERT_EQ(status_of(c.Get(kVideo, with_range("bytes=0-7"))), 206);
  }
  // The peak counts from here (the registration's password hash took more).
  {
    std::ofstream reset("/proc/" + std::to_string(pid_) + "/clear_refs");
    reset << "5";
    reset.flush();
    ASSERT_TRUE(reset);
  }
  const long before_kb = peak_resident_kb(pid_);
  ASSERT_GT(before_kb, 0);

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  int small = 64 * 1024;  // a small window: the host must wait for the reader
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string request = "GET " + std::string(kVideo) + " HTTP/1.1\r\nHost: " + private_host_ +
                        "\r\nCookie: moorview_token=" + session_ +
                        "\r\nRange: bytes=0-\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::string response;
  char buffer[16384];
  while (response.find("\r\n\r\n") == std::string::npos || response.size() < 256 * 1024) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, kAnswerSeconds * 1000), 0) << response.substr(0, 200);
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(got, 0);
    response.append(buffer, static_cast<size_t>(got));
  }
  const size_t head_end = response.find("\r\n\r\n") + 4;
  EXPECT_EQ(response.substr(0, 12), "HTTP/1.1 206");
  EXPECT_NE(response.find("\r\nContent-Range: bytes 0-" + std::to_string(body_size - 1) + "/" +
                          std::to_string(body_size) + "\r\n"),
            std::string::npos);
  // The file is 64 MB; the host's peak grew by far less than one copy of it.
  EXPECT_LT(peak_resident_kb(pid_) - before_kb, 24 * 1024);

  // Pages answer while the video streams; a log-out stops the stream.
  ASSERT_NO_FATAL_FAILURE(log_out());
  size_t received = response.size() - head_end;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, kAnswerSeconds * 1000), 0);
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received += static_cast<size_t>(got);
  }
  close(fd);
  EXPECT_LT(received, body_size);
  EXPECT_EQ(stop(), 0);
}

}  // namespace
}  // namespace gallery::host
