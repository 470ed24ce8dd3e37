// The host's road to private media, timed through bin/moorview over
// loopback on a 200 MB video stored twice: plain in the public gallery and
// enciphered (.krf) in the private one, where a registered user is logged in.
// Each figure is printed beside its anchor:
//  - the first byte of "Range: bytes=0-" (a <video> element's first request)
//    against 50 ms, with the public file's first byte beside it;
//  - a 1 MB range against 1.5 x (Blowfish's own time for 1 MB + the same
//    range of the public file through the host);
//  - a library page while a private video streams at full speed, against the
//    same page alone + 20 ms;
//  - the host's peak resident memory over these requests, against 64 MB.
//
//   private_range_bench [megabytes]   (default 200)
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/blowfish.h"
#include "bench_timing.h"
#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "host_client.h"

namespace {

namespace fs = std::filesystem;
using bench_timing::Clock;
using bench_timing::median;
using bench_timing::ms_since;

constexpr char kFileKey[] = "benchuserkey";
constexpr uint64_t kRange = 1 << 20;

bench::HostProcess g_host;
std::string g_private_host;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A kB figure of /proc/<pid>/status ("VmHWM", "VmRSS"); 0 when unknown.
long status_kb(pid_t pid, const std::string& key) {
  std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find(key + ":");
  return at == std::string::npos ? 0 : atol(status.c_str() + at + key.size() + 1);
}

// Sets the peak resident size (VmHWM) of a process back to its current size.
bool reset_peak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// One request on a fresh connection; returns the socket, or -1.
int send_request(const std::string& method, const std::string& host, const std::string& target,
                 const std::string& extra_headers, const std::string& body = "") {
  int fd = bench::connect_host(g_host);
  if (fd < 0) return -1;
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host +
                        "\r\nCookie: moorview_token=" + g_host.cookie + "\r\n" + extra_headers +
                        "Connection: close\r\n";
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

bool receive(int fd, std::string* data) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 30000) <= 0) return false;
  char buffer[65536];
  ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  data->append(buffer, static_cast<size_t>(n));
  return true;
}

// The whole response: status, and the body in *body.
int exchange(const std::string& method, const std::string& host, const std::string& target,
             const std::string& extra_headers, std::string* body, const std::string& sent = "") {
  int fd = send_request(method, host, target, extra_headers, sent);
  if (fd < 0) return -1;
  std::string data;
  while (receive(fd, &data)) {
  }
  close(fd);
  size_t head_end = data.find("\r\n\r\n");
  if (data.size() < 12 || head_end == std::string::npos) return -1;
  if (body) *body = data.substr(head_end + 4);
  return atoi(data.c_str() + 9);
}

std::string range_header(uint64_t first, uint64_t last) {
  return "Range: bytes=" + std::to_string(first) + "-" + std::to_string(last) + "\r\n";
}

// Milliseconds from sending "Range: bytes=0-" to the first body byte.
double first_byte_ms(const std::string& host, const std::string& target) {
  auto start = Clock::now();
  int fd = send_request("GET", host, target, "Range: bytes=0-\r\n");
  if (fd < 0) return -1;
  std::string data;
  size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos || data.size() <= head_end + 4)
    if (!receive(fd, &data)) {
      close(fd);
      return -1;
    }
  double took = ms_since(start);
  close(fd);
  return data.compare(0, 12, "HTTP/1.1 206") == 0 ? took : -1;
}

// Milliseconds of fetching the 1 MB range at `offset`; -1 when it fails or
// differs from *body when that is given.
double range_ms(const std::string& host, const std::string& target, uint64_t offset,
                std::string* body) {
  std::string got;
  auto start = Clock::now();
  int status = exchange("GET", host, target, range_header(offset, offset + kRange - 1), &got);
  double took = ms_since(start);
  if (status != 206 || got.size() != kRange) return -1;
  if (body->empty())
    body->swap(got);
  else if (*body != got)
    return -1;
  return took;
}

// Blowfish deciphering 1 MB in memory block by block, the reference form
// (as fast as OpenSSL's): the cipher's own time.
const gallery::Blowfish& blowfish_context() {
  static const gallery::Blowfish ctx = [] {
    gallery::Blowfish keyed;
    gallery::blowfish_reset(&keyed);
    gallery::blowfish_set_key(&keyed, kFileKey);
    return keyed;
  }();
  return ctx;
}

double blowfish_ms(std::vector<unsigned char>* bytes) {
  using namespace gallery;
  const Blowfish& ctx = blowfish_context();
  auto start = Clock::now();
  for (size_t at = 0; at < bytes->size(); at += 8) {
    unsigned char* block = bytes->data() + at;
    uint32_t left = blowfish_load_half(block);
    uint32_t right = blowfish_load_half(block + 4);
    blowfish_decrypt_block(&ctx, &left, &right);
    blowfish_store_half(left, block);
    blowfish_store_half(right, block + 4);
  }
  return ms_since(start);
}

// Median and largest milliseconds of a library page, `count` times.
std::pair<double, double> page_ms(const std::string& target, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    if (exchange("GET", g_private_host, target, "", nullptr) != 200) return {-1, -1};
    times.push_back(ms_since(start));
  }
  return {median(times), *std::max_element(times.begin(), times.end())};
}

bool register_user() {
  std::string navigate = "Sec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n";
  if (exchange("GET", g_private_host, "/index.html", navigate, nullptr) != 200) return false;
  std::string form = "Origin: http://" + g_private_host +
                     "\r\nSec-Fetch-Site: same-origin\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\n";
  return exchange("POST", g_private_host, "/index.html?act=register", form, nullptr,
                  std::string("login=bench&password=pw&password_conf=pw&mail_address=&enckey=") +
                      kFileKey) == 200;
}

// The video in both galleries: plain below public/_upload, enciphered with
// the user's key below private/_upload.
bool store_videos(const std::string& root, uint64_t size) {
  const std::string plain = root + "/data/public/_upload/clip/v.mp4";
  fs::create_directories(root + "/data/public/_upload/clip");
  fs::create_directories(root + "/data/private/_upload/clip");
  {
    std::ofstream out(plain, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::mt19937 random(7);
    for (uint64_t done = 0; done < size; done += block.size()) {
      for (char& c : block) c = static_cast<char>(random());
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // An odd size, so that the .krf has a pad and ranges straddle blocks.
    out.write("tail!", 5);
  }
  gallery::gallery_state().file_key = kFileKey;
  if (gallery::file_cipher().rekey_file_cipher() != gallery::FileCipherResult::kFileCipherOk)
    return false;
  return gallery::file_cipher().encrypt_file(plain,
                                             root + "/data/private/_upload/clip/v.mp4.krf") ==
         gallery::FileCipherResult::kFileCipherOk;
}

void print(const char* what, double value, const std::string& anchor, bool met) {
  if (value < 0) {
    printf("%-52s  failed\n", what);
    return;
  }
  printf("%-52s %9.3f ms   %s: %s\n", what, value, anchor.c_str(), met ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? strtoull(argv[1], nullptr, 10) : 200;
  const std::string bin = fs::path(MOORVIEW_PATH).parent_path().string();
  char pattern[] = "/tmp/private-range-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string work = pattern, root = work + "/run";
  fs::create_directories(root + "/bin");
  fs::create_directories(work + "/home");
  for (const char* name :
       {"moorview", "libgallery.so", "moorview-create-databases", "moorview-media"})
    fs::copy_file(bin + "/" + name, root + "/bin/" + name);
  fs::copy(RUN_TREE_TEMPLATE_DIR, root + "/template", fs::copy_options::recursive);
  auto give_up = [&](const char* why) {
    fprintf(stderr, "private_range_bench: %s\n", why);
    bench::stop_host(&g_host);
    fs::remove_all(work);
    return 1;
  };
  if (!bench::start_host(root, work + "/home", "", work, &g_host) || !bench::sign_in(&g_host))
    return give_up("cannot start and sign in to the host");
  // The private gallery's name: the public one's with its first word swapped.
  g_private_host = "private" + g_host.host.substr(g_host.host.find('-'));
  if (!register_user()) return give_up("cannot register the private user");
  if (!store_videos(root, megabytes << 20)) return give_up("cannot store the videos");
  const uint64_t size = (megabytes << 20) + 5;
  const std::string public_video = "/public/_upload/clip/v.mp4";
  const std::string private_video = "/private/_upload/clip/v.mp4";

  // Both files in the page cache, as a video watched twice would be.
  for (const char* file :
       {"/data/public/_upload/clip/v.mp4", "/data/private/_upload/clip/v.mp4.krf"}) {
    std::ifstream in(root + file, std::ios::binary);
    std::vector<char> block(1 << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

  printf("private_range_bench: a %llu MB video through %s/moorview\n",
         static_cast<unsigned long long>(megabytes), bin.c_str());
  // The registration's password hash takes its working memory once; the
  // peak is counted from here, over the media requests alone.
  const long setup_peak_kb = status_kb(g_host.pid, "VmHWM");
  const bool peak_reset = reset_peak(g_host.pid);

  // The first byte of "bytes=0-", median of 7.
  std::vector<double> public_first, private_first;
  for (int i = 0; i < 7; ++i) {
    public_first.push_back(first_byte_ms(g_host.host, public_video));
    private_first.push_back(first_byte_ms(g_host.host, private_video));
  }
  const double first_public = median(public_first), first_private = median(private_first);
  printf("%-52s %9.3f ms\n", "first byte of bytes=0-, public video", first_public);
  print("first byte of bytes=0-, private video", first_private, "anchor 50 ms",
        first_private >= 0 && first_private <= 50);

  // 1 MB ranges at 40 random offsets; the private bytes must equal the public ones.
  std::mt19937_64 random(11);
  std::vector<uint64_t> offsets;
  for (int i = 0; i < 40; ++i) offsets.push_back(random() % (size - kRange));
  // Each offset in turn: the cipher alone, the public range, the private
  // range (whose bytes must equal the public ones), so that all three meet
  // the same load of the machine. Each range is fetched once before it is
  // timed: the kernel may have dropped the files' pages since they were
  // read, and the figure is the road's, not the disk's.
  std::vector<double> cipher_times, public_times, private_times;
  std::vector<unsigned char> scratch(kRange, 0x5a);
  bool same_bytes = true;
  for (uint64_t offset : offsets) {
    std::string body;
    same_bytes = same_bytes && range_ms(g_host.host, public_video, offset, &body) >= 0 &&
                 range_ms(g_host.host, private_video, offset, &body) >= 0;
    cipher_times.push_back(blowfish_ms(&scratch));
    public_times.push_back(range_ms(g_host.host, public_video, offset, &body));
    private_times.push_back(range_ms(g_host.host, private_video, offset, &body));
    same_bytes = same_bytes && public_times.back() >= 0 && private_times.back() >= 0;
  }
  const double cipher_ms = median(cipher_times);
  std::vector<double> buffer_times;
  for (int run = 0; run < 40; ++run) {
    auto start = Clock::now();
    gallery::blowfish_decrypt_buffer(&blowfish_context(), scratch.data(), scratch.size());
    buffer_times.push_back(ms_since(start));
  }
  const double public_ms = same_bytes ? median(public_times) : -1;
  const double private_ms = same_bytes ? median(private_times) : -1;
  const double range_anchor = 1.5 * (cipher_ms + public_ms);
  printf("%-52s %9.3f ms\n", "Blowfish deciphering 1 MB in memory (median of 40)", cipher_ms);
  printf("%-52s %9.3f ms\n", "  the same, two blocks at a time (the road's form)",
         median(buffer_times));
  printf("%-52s %9.3f ms   (fastest %.3f ms)\n", "1 MB range, public video (median of 40)",
         public_ms, *std::min_element(public_times.begin(), public_times.end()));
  char anchor[96];
  snprintf(anchor, sizeof anchor, "anchor 1.5 x (Blowfish + public) = %.3f ms", range_anchor);
  print("1 MB range, private video (median of 40, same bytes)", private_ms, anchor,
        private_ms >= 0 && public_ms >= 0 && private_ms <= range_anchor);
  printf("%-52s %9.3f ms   (fastest cipher %.3f ms)\n", "  fastest private range",
         *std::min_element(private_times.begin(), private_times.end()),
         *std::min_element(cipher_times.begin(), cipher_times.end()));

  // A library page alone, then while the private video streams at full speed.
  const std::string page = "/index.html";
  page_ms(page, 5);  // warm-up
  auto alone = page_ms(page, 40);
  std::atomic<bool> stop{false};
  std::atomic<long long> streamed{0};
  std::thread player([&] {
    while (!stop) {
      int fd = send_request("GET", g_host.host, private_video, "Range: bytes=0-\r\n");
      if (fd < 0) return;
      char buffer[65536];
      while (!stop) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        streamed += n;
      }
      close(fd);
    }
  });
  while (streamed < static_cast<long long>(4 * kRange)) std::this_thread::yield();
  auto busy = page_ms(page, 40);
  stop = true;
  player.join();
  printf("%-52s %9.3f ms   (largest %.3f ms)\n", "library page alone (median of 40)", alone.first,
         alone.second);
  snprintf(anchor, sizeof anchor, "anchor alone + 20 ms = %.3f ms", alone.first + 20);
  print("library page while a private video streams", busy.first, anchor,
        busy.first >= 0 && alone.first >= 0 && busy.first <= alone.first + 20);
  printf("%-52s %9.3f ms   (%.1f MB streamed meanwhile)\n", "  largest of those 40", busy.second,
         static_cast<double>(streamed) / (1 << 20));

  const long peak_kb = status_kb(g_host.pid, "VmHWM");
  printf("%-52s %9.1f MB   (the password hash's working memory)\n",
         "host peak resident memory up to the registration", setup_peak_kb / 1024.0);
  if (peak_reset)
    printf("%-52s %9.1f MB   anchor 64 MB: %s\n",
           "host peak resident memory over the media requests", peak_kb / 1024.0,
           peak_kb > 0 && peak_kb < 64 * 1024 ? "met" : "NOT met");
  else
    printf("host peak resident memory over the media requests: the peak cannot be reset here\n");

  bench::stop_host(&g_host);
  gallery::gallery_state().forget_file_key();
  fs::remove_all(work);
  return 0;
}
