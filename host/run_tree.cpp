#include "run_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "child_process.h"
#include "ini_reader.h"

namespace gallery::host {
namespace {

bool make_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

}  // namespace

std::string find_root_folder() {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return {};
    if (static_cast<size_t>(n) < buffer.size())
      return parent_of(parent_of(std::string(buffer.data(), static_cast<size_t>(n))));
    buffer.resize(buffer.size() * 2);
  }
}

int create_missing_folders(const std::string& root) {
  if (root.empty()) return -1;
  std::string data = root + "/data";
  if (!make_folder(data)) return -1;
  for (const char* gallery : {"public", "private"}) {
    std::string base = data + "/" + gallery;
    if (!make_folder(base)) return -1;
    for (const char* sub : {"db", "_upload", "_data", "temp"})
      if (!make_folder(base + "/" + sub)) return -1;
  }
  return 0;
}

int create_missing_databases(const std::string& root) {
  // The tool keeps existing databases and creates only what is missing.
  return run_and_wait({root + "/bin/moorview-create-databases", root}) == 0 ? 0 : -1;
}

std::string default_gallery(const std::string& root) {
  std::string flag =
      ini_file_value(root + "/data/public/db/gallery.ini", "gallery", "pub_default", "1");
  return flag == "0" ? "private" : "public";
}

}  // namespace gallery::host
