/*
 * Answers one step of a folder picker: a path comes in, and a JSON object with that folder's
 * subfolders, parent and media count goes out. The path, or the home folder when it is empty, is
 * resolved first, and all later steps use the resolved folder. The level is gathered in a local
 * object and handed over only once the walk is done; a false result becomes the error reply, which
 * repeats the path as it was asked for.
 */
#include "admin/import/folder_browser.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "admin/import/folder_scan.h"
#include "base/json_writer.h"

namespace gallery {
namespace {

namespace fs = std::filesystem;

// The user's home folder: $HOME as the session sets it, else the account's.
std::string home_folder() {
  const char* home = getenv("HOME");
  std::error_code ec;
  if (home != nullptr && home[0] == '/' && fs::is_directory(home, ec)) return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  // The entry's strings lie in `buffer`, so the folder is returned as a std::string copy made
  // before the buffer goes out of scope.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return "/";
}

}  // namespace

bool read_folder_level(const std::string& path, FolderLevel* level) {
  const std::string start = path.empty() ? home_folder() : path;
  // A relative path is refused before canonical(), which would resolve it against the working
  // directory of the process.
  if (start.empty() || start[0] != '/') return false;
  std::error_code ec;
  // The folder as the system names it: "..", "." and links resolved.
  const fs::path folder = fs::canonical(start, ec);
  if (ec || !fs::is_directory(folder, ec)) return false;
  // With this option a folder that the process may not open gives an empty level, not an error.
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  FolderLevel read;
  read.path = folder.string();
  // "/home/ann" has the parent "/home", and "/home" has "/"; only the root gets "".
  read.parent = folder == folder.root_path() ? std::string() : folder.parent_path().string();
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Hidden names stay hidden, as file managers keep them.
    if (name.empty() || name[0] == '.' || valid_utf8(name) != name) continue;
    // The status is that of the entry itself, so a link to a folder is neither listed nor counted.
    // An entry whose status cannot be read is passed over and the walk goes on.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    if (fs::is_directory(status)) {
      read.folders.push_back(name);
    } else if (fs::is_regular_file(status) && is_media_file(name)) {
      ++read.media_files;
    }
  }
  std::sort(read.folders.begin(), read.folders.end());
  *level = std::move(read);
  return true;
}

void folder_browser_reply(const std::string& path, PageReply* reply) {
  FolderLevel level;
  JsonWriter writer;
  writer.start_object();
  if (read_folder_level(path, &level)) {
    writer.member("stat", "ok");
    writer.member("path", level.path);
    writer.member("parent", level.parent);
    writer.member("media", level.media_files);
    writer.key("folders");
    writer.start_array();
    for (const std::string& name : level.folders) writer.string(name);
    writer.end_array();
  } else {
    writer.member("stat", "error");
    writer.member("path", path);
  }
  writer.end_object();
  reply->body = writer.text();
  reply->content_type = kPlainTextType;
}

}  // namespace gallery
