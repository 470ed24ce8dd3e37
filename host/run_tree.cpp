/*
 * Prepares, checks and cleans the folder tree a run works in, and leaves the databases themselves
 * to a separate tool. Paths are built from the root on each call, so the functions share no state
 * but the folder names and database_file_name. Creating and tightening walk the same folders.
 * Clean-up first collects paths by their names and then deletes them in one loop that checks type
 * and owner.
 */
#include "run_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "platform/ini_file.h"
#include "platform/root_folder.h"
#include "running_host.h"

namespace gallery::host {
namespace {

// The creation tool's exit code for databases the key does not open.
constexpr int kToolForeignKey = 3;

// Trying mkdir first leaves no gap between a test and the creation. An existing folder is accepted
// with the mode it has, and so is a link to a folder, since stat follows it.
bool make_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets the permission bits of a file or folder (no link followed) that has
// others; a missing one is no error.
bool set_mode(const std::string& path, mode_t mode) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  // A link is left alone and counts as success, because chmod would change its target. Matching
  // bits skip the chmod, which can fail for a user who does not own the file.
  if (S_ISLNK(st.st_mode) || (st.st_mode & 07777) == mode) return true;
  return chmod(path.c_str(), mode) == 0;
}

// A folder that is missing or cannot be opened gives an empty list, so callers treat it like an
// empty one.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// A leading run of decimal digits; 0 when there is none.
long leading_pid(std::string_view text, std::string_view* rest) {
  long pid = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // from_chars also takes a minus sign, so a negative number can come out; pid_in_name turns it
  // down. A number too large for a long sets ec and gives 0.
  if (ec != std::errc() || ptr == text.data()) return 0;
  *rest = text.substr(static_cast<size_t>(ptr - text.data()));
  return pid;
}

// Signal 0 only tests for existence. EPERM means the process lives under another user, so ESRCH
// alone counts as gone. A pid of 0, which pid_in_name gives for a foreign name, is never "gone",
// so such a file is kept.
bool process_is_gone(long pid) {
  return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The pid of "<prefix><pid><tail>" when the rest after the pid is one of
// `tails` (or, with `any_tail_after_dot`, "." and digits); 0 otherwise.
long pid_in_name(std::string_view name, std::string_view prefix,
                 std::initializer_list<std::string_view> tails, bool any_tail_after_dot = false) {
  // For prefix "pub_moorview.db.new.", the name "pub_moorview.db.new.412-journal" leaves pid 412
  // and rest "-journal". A rest outside `tails`, such as "x", gives 0.
  if (name.substr(0, prefix.size()) != prefix) return 0;
  std::string_view rest;
  long pid = leading_pid(name.substr(prefix.size()), &rest);
  if (pid <= 0) return 0;
  for (std::string_view tail : tails)
    if (rest == tail) return pid;
  // "." or "-" and a counter or mkstemp's letters and digits.
  if (any_tail_after_dot && rest.size() > 1 && (rest.front() == '.' || rest.front() == '-') &&
      rest.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 1) ==
          std::string_view::npos)
    return pid;
  return 0;
}

}  // namespace

std::string find_root_folder() { return platform::root_folder(); }

const char* database_file_name(const std::string& gallery) {
  return gallery == "private" ? "prv_moorview.db" : "pub_moorview.db";
}

int create_missing_folders(const std::string& root) {
  if (root.empty()) return -1;
  std::string data = root + "/data";
  // Parents come before children because mkdir makes one level only. A failure returns at once and
  // leaves the folders made so far.
  if (!make_folder(data)) return -1;
  for (const char* gallery : {"public", "private"}) {
    std::string base = data + "/" + gallery;
    if (!make_folder(base)) return -1;
    for (const char* sub : {"db", "_upload", "_data", "temp"})
      if (!make_folder(base + "/" + sub)) return -1;
  }
  return 0;
}

bool data_tree_is_read_only(const std::string& root) {
  for (const char* gallery : {"public", "private"}) {
    std::string folder = root + "/data/" + gallery + "/db";
    std::string file = folder + "/" + database_file_name(gallery);
    // AT_EACCESS asks for the effective user, whose rights count when files are opened. A missing
    // database file is fine, as a writable folder lets it be created; a missing folder counts as
    // read-only.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) return true;
    if (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return true;
  }
  return false;
}

int tighten_data_tree(const std::string& root) {
  bool ok = set_mode(root + "/data", 0700);
  for (const char* gallery : {"public", "private"}) {
    std::string base = root + "/data/" + gallery;
    // set_mode stands before "&& ok" so that it still runs after an earlier failure: one bad path
    // does not keep the others from being tightened.
    ok = set_mode(base, 0700) && ok;
    for (const char* sub : {"db", "_upload", "_data", "temp"})
      ok = set_mode(base + "/" + sub, 0700) && ok;
    std::string file = database_file_name(gallery);
    for (const char* sub : {"/db/", "/temp/"})
      for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ok = set_mode(base + sub + file + suffix, 0600) && ok;
  }
  return ok ? 0 : -1;
}

int remove_leftovers(const std::string& root, const std::string& per_user_folder) {
  std::vector<std::string> doomed;
  for (const char* gallery : {"public", "private"}) {
    std::string folder = root + "/data/" + gallery + "/db";
    std::string prefix = std::string(database_file_name(gallery)) + ".new.";
    for (const std::string& name : names_in(folder))
      if (process_is_gone(pid_in_name(name, prefix, {"", "-journal"})) ||
          process_is_gone(pid_in_name(name, "gallery.ini.tmp.", {}, true)))
        doomed.push_back(folder + "/" + name);
    // The shut-down backup's temporary, left by a run killed while writing
    // it: the finished copy is renamed into place, so it is never more.
    const std::string backup =
        root + "/data/" + gallery + "/temp/" + database_file_name(gallery) + ".tmp";
    // These names hold no pid, so they are listed without a process test, whether or not they
    // exist; the lstat below drops the absent ones.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) doomed.push_back(backup + suffix);
  }
  if (!per_user_folder.empty()) {
    for (const std::string& name : names_in(per_user_folder)) {
      // Each pattern is tried only while the pid is still 0. In "running-<port>" the number is a
      // port, so that file has to be read to learn its process.
      long pid = pid_in_name(name, "keys.ini.tmp.", {}, true);
      if (pid == 0) pid = pid_in_name(name, "sign-in-", {".html"});
      if (pid == 0) pid = pid_in_name(name, ".running-", {}, true);
      if (process_is_gone(pid) ||
          (name.rfind("running-", 0) == 0 && running_file_is_stale(per_user_folder + "/" + name)))
        doomed.push_back(per_user_folder + "/" + name);
    }
  }
  int removed = 0;
  for (const std::string& path : doomed) {
    struct stat st;
    // lstat does not follow links, so links and folders are passed over, as are files of other
    // users. Only successful deletions are counted.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        unlink(path.c_str()) == 0)
      ++removed;
  }
  return removed;
}

DatabaseSetup create_missing_databases(const std::string& root) {
  // The tool keeps existing databases and creates only what is missing.
  int status = run_and_wait({root + "/bin/moorview-create-databases", root});
  if (status == 0) return DatabaseSetup::kDatabasesReady;
  // Status 3 is kept apart from the other failures so that the caller can tell a wrong key from a
  // tool that did not do its work.
  return status == kToolForeignKey ? DatabaseSetup::kDatabasesForeignKey
                                   : DatabaseSetup::kDatabasesFailed;
}

std::string default_gallery(const std::string& root) {
  std::string flag = platform::read_ini_string(root + "/data/public/db/gallery.ini", "gallery",
                                               "pub_default", "1");
  // Only the exact text "0" selects the private gallery; a value such as "no" or "00" gives the
  // public one.
  return flag == "0" ? "private" : "public";
}

}  // namespace gallery::host
