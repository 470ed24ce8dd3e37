#include "run_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "child_process.h"
#include "platform/ini_file.h"
#include "platform/root_folder.h"

namespace gallery::host {
namespace {

bool make_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string find_root_folder() { return platform::root_folder(); }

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
      platform::read_ini_string(root + "/data/public/db/gallery.ini", "gallery", "pub_default", "1");
  return flag == "0" ? "private" : "public";
}

}  // namespace gallery::host
