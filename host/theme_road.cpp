#include "theme_road.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "file_validators.h"
#include "static_files.h"

namespace gallery::host {
namespace {

constexpr std::string_view kPrefix = "/template/";

// Opens `relative` below the folder `dir`, never leaving it (links
// included): -1 when it cannot, the other road then decides.
int open_beneath(int dir, const std::string& relative) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY |
              O_NOFOLLOW;  // a link named last: its type is the other road's
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

// The header lines of every answer about a file with `validators`.
std::string validator_lines(const FileValidators& validators) {
  return "Accept-Ranges: bytes\r\nCache-Control: no-cache\r\nETag: " + validators.entity_tag +
         "\r\nLast-Modified: " + validators.last_modified + "\r\n";
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when two statuses are of the same file with the same contents: any
// write, truncation or change of its times or mode moves its change time.
bool same_status(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
         a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) &&
         same_time(a.st_ctim, b.st_ctim);
}

int64_t nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The whole of a regular file of `size` bytes; false when it was shorter.
bool read_whole(int fd, size_t size, std::string* out) {
  out->resize(size);
  size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, out->data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// A theme file as it was read, with the header lines of its answers.
struct ThemeRoad::Kept {
  struct stat st {};
  FileValidators validators;
  std::string validator_lines;  // Accept-Ranges to Last-Modified, of every answer
  std::string type_line;        // Content-Type, of a 200
  std::shared_ptr<const std::string> bytes;
};

ThemeRoad::ThemeRoad(const std::string& template_folder, const BrowserNames* names,
                     const std::string* session, std::chrono::milliseconds settle)
    : folder_(::open(template_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      names_(names),
      session_(session),
      settle_(settle) {}

ThemeRoad::~ThemeRoad() {
  if (folder_ >= 0) ::close(folder_);
}

std::shared_ptr<const ThemeRoad::Kept> ThemeRoad::kept(const std::string& relative) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = kept_.find(relative);
  return it == kept_.end() ? nullptr : it->second;
}

// Reads and keeps the file open at `fd` (of status `st`) when it is small
// and settled; null when it is not kept.
std::shared_ptr<const ThemeRoad::Kept> ThemeRoad::keep(const std::string& relative, int fd,
                                                       const struct stat& st) {
  if (static_cast<uint64_t>(st.st_size) > kKeptThemeFileBytes) return nullptr;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const auto settle_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(settle_).count();
  if (nanoseconds(now) - nanoseconds(st.st_ctim) < settle_ns) return nullptr;
  auto bytes = std::make_shared<std::string>();
  if (!read_whole(fd, static_cast<size_t>(st.st_size), bytes.get())) return nullptr;
  auto file = std::make_shared<Kept>();
  file->st = st;
  file->validators = validators_of(st);
  file->validator_lines = validator_lines(file->validators);
  file->type_line = "Content-Type: " + content_type_for(relative) + "\r\n";
  file->bytes = std::move(bytes);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = kept_.find(relative);
  if (it != kept_.end()) {
    kept_bytes_ -= it->second->bytes->size();
    kept_.erase(it);
  }
  // Beyond the bound the file is still answered from what was read.
  if (kept_bytes_ + file->bytes->size() <= kKeptThemeBytes) {
    kept_bytes_ += file->bytes->size();
    kept_.emplace(relative, file);
  }
  return file;
}

QuickAnswer ThemeRoad::answer(const FramedRequest& request) {
  QuickAnswer out;
  const std::string_view target = request.target;
  if (folder_ < 0 || request.method != "GET" || target.substr(0, kPrefix.size()) != kPrefix ||
      target.find_first_of("?%#") != std::string_view::npos || request.count("Range") > 0)
    return out;
  const std::string relative(target.substr(kPrefix.size()));
  if (!is_clean_relative_path(relative)) return out;

  GuardInput in;
  in.host_count = request.count("Host");
  in.host = request.value("Host");
  in.origin_count = request.count("Origin");
  in.origin = request.value("Origin");
  in.fetch_site = request.value("Sec-Fetch-Site");
  in.fetch_mode = request.value("Sec-Fetch-Mode");
  in.fetch_dest = request.value("Sec-Fetch-Dest");
  in.cookie = request.value("Cookie");
  in.target = target;
  in.names = *names_;
  in.token = *session_;
  // No redeem: a sign-in is the other road's (and has a query anyway).
  if (check_request(in).action != GuardAction::kPass) return out;

  return answer_file(request, relative);
}

QuickAnswer ThemeRoad::answer_file(const FramedRequest& request, const std::string& relative) {
  QuickAnswer out;
  // The kept copy while the path names the same, unchanged file: the stat
  // follows links as the opening below does not, but only bytes of a file
  // once opened below the folder are ever sent.
  struct stat st;
  std::shared_ptr<const Kept> file;
  if (fstatat(folder_, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    file = kept(relative);
    if (file && !same_status(file->st, st)) file.reset();
  }
  int fd = -1;
  if (!file) {
    fd = open_beneath(folder_, relative);
    if (fd < 0) return out;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return out;
    }
    file = keep(relative, fd, st);
    if (file) {
      ::close(fd);
      fd = -1;
    }
  }
  const FileValidators validators = file ? file->validators : validators_of(st);
  out.headers = file ? file->validator_lines : validator_lines(validators);
  std::string if_none_match(request.value("If-None-Match"));
  std::string if_modified_since(request.value("If-Modified-Since"));
  Conditions conditions;
  if (request.count("If-None-Match") > 0) conditions.if_none_match = &if_none_match;
  if (request.count("If-Modified-Since") > 0) conditions.if_modified_since = &if_modified_since;
  if (is_unchanged(conditions, validators)) {
    if (fd >= 0) ::close(fd);
    out.status = 304;
    return out;
  }
  out.status = 200;
  if (file) {
    out.headers += file->type_line;
    out.body = file->bytes;
    out.length = file->bytes->size();
  } else {
    out.headers += "Content-Type: " + content_type_for(relative) + "\r\n";
    out.file = fd;
    out.length = static_cast<uint64_t>(st.st_size);
  }
  return out;
}

}  // namespace gallery::host
