/*
 * Works out folders from the place of the running binary, the environment and the password
 * database. Two override texts, guarded by one mutex, come first in root_folder and
 * per_user_folder while they are not empty. Failure travels as an empty string, which the helpers
 * return and the public functions pass on. The per-user folder is created on the way; the root
 * folder is only named.
 */
#include "platform/root_folder.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace gallery::platform {
namespace {

std::mutex g_folders_mutex;
std::string g_root_override;
std::string g_per_user_override;

std::string executable_path() {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink does not report truncation, so a result that fills the buffer may be cut short and
    // is read again into one twice as large.
    if (static_cast<size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

// The file that holds this code: the gallery library when it is loaded as
// one (its link-map name), else the program it is linked into.
std::string own_binary_path() {
  Dl_info info;
  struct link_map* map = nullptr;
  // The main program has an empty l_name in the link map, so the test for a leading "/" sends that
  // case to executable_path.
  if (dladdr1(reinterpret_cast<void*>(&own_binary_path), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) != 0 &&
      map && map->l_name && map->l_name[0] == '/') {
    return map->l_name;
  }
  return executable_path();
}

}  // namespace

std::string beside_own_binary(const std::string& name) {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&beside_own_binary), &info) == 0 ||
      info.dli_fname == nullptr) {
    return "";
  }
  char* resolved = realpath(info.dli_fname, nullptr);
  if (resolved == nullptr) return "";
  std::string self = resolved;
  free(resolved);
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return "";
  return self.substr(0, slash + 1) + name;
}

namespace {

// For "/opt/g/bin/app" two calls give "/opt/g/bin" and then "/opt/g". A text without a slash gives
// an empty one, so an unreadable binary path ends as an empty root.
std::string drop_last_component(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

std::string home_folder() {
  const char* home = getenv("HOME");
  if (home && *home) return home;
  struct passwd pw;
  struct passwd* result = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir)
    return result->pw_dir;
  return {};
}

bool make_folder(const std::string& path, mode_t mode);

// The folder and its missing parents (a fresh XDG_DATA_HOME).
bool make_folders(const std::string& path, mode_t mode) {
  if (make_folder(path, mode)) return true;
  size_t slash = path.rfind('/');
  // Only a missing parent is worth the recursion. This reads the errno left by make_folder, so no
  // other call may come between them. A slash at 0 means the parent is "/".
  if (errno != ENOENT || slash == std::string::npos || slash == 0) return false;
  return make_folders(path.substr(0, slash), mode) && make_folder(path, mode);
}

bool make_folder(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) == 0) return true;
  // A path that exists already counts as success only when it is a folder, links followed; its
  // mode stays as found.
  if (errno != EEXIST) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string root_folder() {
  {
    std::lock_guard<std::mutex> guard(g_folders_mutex);
    if (!g_root_override.empty()) return g_root_override;
  }
  // <root>/bin/<program or library>: drop the file and its folder. The
  // library lives beside the host program, so both name the same root.
  return drop_last_component(drop_last_component(own_binary_path()));
}

std::string per_user_folder() {
  std::string base;
  {
    std::lock_guard<std::mutex> guard(g_folders_mutex);
    if (!g_per_user_override.empty()) base = g_per_user_override;
  }
  if (!base.empty()) {
    return make_folder(base, 0700) ? base : std::string();
  }
  const char* xdg = getenv("XDG_DATA_HOME");
  std::string data_home;
  if (xdg && *xdg == '/') {
    data_home = xdg;
  } else {
    std::string home = home_folder();
    if (home.empty()) return {};
    // The results of this call and of make_folders are ignored: if a parent is still missing, the
    // last make_folder fails, and that one decides.
    make_folder(home + "/.local", 0700);
    data_home = home + "/.local/share";
  }
  make_folders(data_home, 0700);
  std::string folder = data_home + "/moorview";
  return make_folder(folder, 0700) ? folder : std::string();
}

void set_folders_for_tests(const std::string& root, const std::string& per_user) {
  std::lock_guard<std::mutex> guard(g_folders_mutex);
  g_root_override = root;
  g_per_user_override = per_user;
}

}  // namespace gallery::platform
