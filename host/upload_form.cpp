#include "upload_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "wide_text.h"

namespace gallery::host {
namespace {

std::string temp_base() {
  const char* dir = getenv("TMPDIR");
  if (dir && *dir == '/') return dir;
  return "/tmp";
}

}  // namespace

std::string upload_file_name(std::string_view client_name) {
  size_t cut = client_name.find_last_of("/\\");
  if (cut != std::string_view::npos) client_name.remove_prefix(cut + 1);
  std::string name;
  for (char c : client_name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    name += c;
  }
  name = valid_utf8(name);
  if (name.empty() || name == "." || name == "..") return "upload";
  return name;
}

std::string form_encode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

UploadForm::~UploadForm() {
  close_file();
  if (!file_path_.empty()) unlink(file_path_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
}

int UploadForm::close_file() {
  if (fd_ < 0) return 0;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : -1;
}

int UploadForm::begin_part(std::string_view field_name, std::string_view file_name) {
  if (finish() != 0) return -1;
  if (file_name.empty()) {
    if (!body_.empty()) body_ += '&';
    body_ += form_encode(field_name) + "=";
    in_field_ = true;
    return 0;
  }
  if (!file_path_.empty()) return 1;  // one file per request
  std::string pattern = temp_base() + "/moorview-upload-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return -1;  // mkdtemp makes it 0700
  folder_ = buffer.data();
  std::string path = folder_ + "/" + upload_file_name(file_name);
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return -1;
  file_path_ = path;
  in_file_ = true;
  return 0;
}

int UploadForm::append(const char* data, size_t size) {
  if (in_field_) {
    body_ += form_encode(std::string_view(data, size));
    return 0;
  }
  if (!in_file_ || fd_ < 0) return -1;
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int UploadForm::finish() {
  in_field_ = false;
  in_file_ = false;
  return close_file();
}

}  // namespace gallery::host
