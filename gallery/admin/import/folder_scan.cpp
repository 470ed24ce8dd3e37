#include "admin/import/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "base/json_writer.h"
#include "base/string_util.h"

namespace gallery {
namespace {

// Calls `visit` with every entry of `folder` but "." and "..", its status
// taken without following links. A folder that cannot be read gives none.
template <typename Visit>
void for_each_entry(const std::string& folder, Visit visit) {
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) continue;
    visit(entry->d_name, path, status);
  }
  closedir(dir);
}

// A path that is not valid UTF-8 (legal on Linux) cannot travel through the
// pages, their JSON replies or the database unchanged: such media files are
// left out of the lists that feed an import, as the viewer leaves them out.
bool is_utf8(std::string_view text) { return valid_utf8(text) == text; }

// Drops final "/"; the root folder becomes "" (its entries are "/" + name).
std::string trim_folder(std::string folder) {
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

bool is_media_file(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot));
  to_lower(&ext);
  for (const char* media : {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".mp3", ".mp4"}) {
    if (ext == media) return true;
  }
  return false;
}

void list_folder_media_files(std::string folder, std::vector<FolderEntry>* files) {
  if (!is_utf8(folder)) return;
  for_each_entry(trim_folder(std::move(folder)),
                 [&](const char* name, const std::string&, const struct stat& status) {
                   if (!S_ISREG(status.st_mode) || !is_media_file(name) || !is_utf8(name)) return;
                   files->push_back({name, static_cast<uint64_t>(status.st_size),
                                     static_cast<int64_t>(status.st_mtime), false});
                 });
}

void list_subfolders_recursive(std::string folder, std::vector<std::string>* folders) {
  for_each_entry(trim_folder(std::move(folder)),
                 [&](const char*, const std::string& path, const struct stat& status) {
                   if (!S_ISDIR(status.st_mode)) return;
                   folders->push_back(path);
                   list_subfolders_recursive(path, folders);
                 });
}

void collect_folder_import_entries(const std::string& album_id, std::string folder,
                                   std::vector<ImportEntry>* entries) {
  if (!is_utf8(folder)) return;
  for_each_entry(trim_folder(std::move(folder)),
                 [&](const char* name, const std::string& path, const struct stat& status) {
                   if (!S_ISREG(status.st_mode) || !is_media_file(name) || !is_utf8(name)) return;
                   entries->push_back({album_id, "", path, ""});
                 });
}

void folder_size_kb(std::string folder, int64_t* total) {
  for_each_entry(trim_folder(std::move(folder)),
                 [&](const char*, const std::string& path, const struct stat& status) {
                   if (S_ISDIR(status.st_mode)) {
                     folder_size_kb(path, total);
                   } else if (S_ISREG(status.st_mode)) {
                     *total += static_cast<int64_t>(status.st_size) / 1024;
                   }
                 });
}

}  // namespace gallery
