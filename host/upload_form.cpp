/*
 * Writes one request's file part to disk and gathers its other fields into an escaped string, and
 * clears out folders left by dead processes. A caller runs begin_part, then append for the part's
 * bytes, for each part in turn, and finish after the last one. begin_part itself calls finish
 * first, so the previous file is closed and dated before the next part starts. The destructor
 * deletes the file and its folder, so the saved path is good only while the object lives.
 */
#include "upload_form.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/string_util.h"
#include "base/utf8_codec.h"
#include "platform/durable_file.h"

namespace gallery::host {
namespace {

std::string temp_base() {
  const char* dir = getenv("TMPDIR");
  if (dir && *dir == '/') return dir;
  return "/tmp";
}

constexpr std::string_view kFolderPrefix = "moorview-upload-";

// The pid in "moorview-upload-<pid>-XXXXXX"; 0 when the name is not of that form.
long folder_owner_pid(std::string_view name) {
  if (name.substr(0, kFolderPrefix.size()) != kFolderPrefix) return 0;
  name.remove_prefix(kFolderPrefix.size());
  long pid = 0;
  auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // The digits must be followed by a dash: "moorview-upload-123-AbCdEf" gives 123, while
  // "moorview-upload-123" gives 0.
  if (ec != std::errc() || ptr == name.data() || ptr == name.data() + name.size() || *ptr != '-')
    return 0;
  return pid;
}

}  // namespace

int remove_abandoned_uploads() {
  std::string base = temp_base();
  DIR* dir = opendir(base.c_str());
  if (!dir) return 0;
  std::vector<std::string> stale;
  while (dirent* entry = readdir(dir)) {
    long pid = folder_owner_pid(entry->d_name);
    // from_chars accepts a minus sign, and kill takes zero or a negative pid as a process group,
    // so both are dropped here.
    if (pid <= 0) continue;
    // Signal 0 only probes. EPERM also means that the process exists, so ESRCH alone marks a
    // folder as abandoned.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    std::string path = base + "/" + entry->d_name;
    struct stat st;
    // lstat keeps a symlink from passing as a folder. Paths are gathered first and removed after
    // closedir, so the listing does not change while it is read.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
      stale.push_back(path);
  }
  closedir(dir);
  for (const std::string& path : stale) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  return static_cast<int>(stale.size());
}

std::string upload_file_name(std::string_view client_name) {
  // Both separators count on every platform: "C:\photos\a.jpg" becomes "a.jpg".
  size_t cut = client_name.find_last_of("/\\");
  if (cut != std::string_view::npos) client_name.remove_prefix(cut + 1);
  std::string name;
  for (char c : client_name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    name += c;
  }
  // Bytes that are not UTF-8 become "_", so that the name always converts.
  std::wstring wide = utf8_to_wide(name);
  for (wchar_t& c : wide)
    if (c == 0xFFFD) c = L'_';
  name = wide_to_utf8(wide);
  if (name.empty() || name == "." || name == "..") return "upload";
  return name;
}

// The order matters: rmdir succeeds only on an empty folder, so the file goes first.
UploadForm::~UploadForm() {
  close_file();
  if (!file_path_.empty()) unlink(file_path_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
}

int UploadForm::close_file() {
  if (fd_ < 0) return 0;
  int rc = ::close(fd_);
  // Forgotten even when close fails, so the descriptor is never closed twice. An earlier error is
  // kept over the one from close.
  fd_ = -1;
  if (rc != 0 && error_ == 0) error_ = errno;
  return rc == 0 ? 0 : -1;
}

UploadResult UploadForm::begin_part(std::string_view field_name, std::string_view file_name) {
  if (finish() != UploadResult::kUploadOk) return UploadResult::kUploadFailed;
  if (file_name.empty()) {
    field_bytes_ += field_name.size();
    // The limit counts raw bytes of names and values together, before escaping makes them longer.
    if (field_bytes_ > max_field_bytes_) return UploadResult::kUploadTooLarge;
    if (!body_.empty()) body_ += '&';
    body_ += escape_url_component(field_name) + "=";
    in_field_ = true;
    in_last_modified_ = field_name == "lastModified";
    // When the field is repeated, the last value replaces the earlier one.
    if (in_last_modified_) last_modified_.clear();
    return UploadResult::kUploadOk;
  }
  if (!file_path_.empty()) return UploadResult::kUploadRefused;  // one file per request
  // The pid in the name lets a later run remove what a killed one left.
  std::string pattern =
      temp_base() + "/" + std::string(kFolderPrefix) + std::to_string(getpid()) + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {  // mkdtemp makes it 0700
    error_ = errno;
    return UploadResult::kUploadFailed;
  }
  // Stored before the file is opened, so the destructor removes the folder even if the open fails.
  folder_ = buffer.data();
  std::string path = folder_ + "/" + upload_file_name(file_name);
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = errno;
    return errno == ENAMETOOLONG ? UploadResult::kUploadNameTooLong : UploadResult::kUploadFailed;
  }
  // Set only once the file exists; a non-empty path is also what makes a second file part refused.
  file_path_ = path;
  in_file_ = true;
  return UploadResult::kUploadOk;
}

UploadResult UploadForm::append(const char* data, size_t size) {
  if (in_field_) {
    field_bytes_ += size;
    if (field_bytes_ > max_field_bytes_) return UploadResult::kUploadTooLarge;
    body_ += escape_url_component(std::string_view(data, size));
    if (in_last_modified_) last_modified_.append(data, size);
    return UploadResult::kUploadOk;
  }
  // Bytes that arrive before the first part or after finish belong to nothing and fail, leaving
  // error_ as it was.
  if (!in_file_ || fd_ < 0) return UploadResult::kUploadFailed;
  error_ = platform::write_all(fd_, data, size);
  return error_ == 0 ? UploadResult::kUploadOk : UploadResult::kUploadFailed;
}

UploadResult UploadForm::finish() {
  in_field_ = false;
  in_last_modified_ = false;
  in_file_ = false;
  // The file is closed before it is dated, because a later write would move its modification time
  // again.
  if (close_file() != 0) return UploadResult::kUploadFailed;
  return apply_last_modified();
}

// A value that is not a whole number of milliseconds leaves the time of
// arrival; the field may come before or after the file.
UploadResult UploadForm::apply_last_modified() {
  if (file_path_.empty() || last_modified_.empty()) return UploadResult::kUploadOk;
  errno = 0;
  char* end = nullptr;
  const long long ms = strtoll(last_modified_.c_str(), &end, 10);
  // Empty, overflowing or trailing text such as "12abc" is no failure; the upload just keeps its
  // own time.
  if (errno != 0 || end == last_modified_.c_str() || *end != '\0') return UploadResult::kUploadOk;
  long long seconds = ms / 1000;
  long long rest = ms % 1000;
  // For -1500 ms the division gives -1 and -500, which become -2 seconds and 500 ms, since tv_nsec
  // may not be negative.
  if (rest < 0) {  // floor, so that a time before 1970 keeps its second
    seconds -= 1;
    rest += 1000;
  }
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = static_cast<long>(rest * 1000000);
  times[1] = times[0];
  return utimensat(AT_FDCWD, file_path_.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0
             ? UploadResult::kUploadOk
             : UploadResult::kUploadFailed;
}

}  // namespace gallery::host
