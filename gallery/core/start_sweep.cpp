#include "core/start_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <vector>

#include "base/string_util.h"
#include "core/import_journal.h"
#include "platform/durable_file.h"
#include "platform/path_util.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// `name` is `prefix` followed by mkstemp's six characters.
bool has_pattern(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size()))
    if (!is_name_char(c)) return false;
  return true;
}

// Prefix of a mkstemp pattern: the pattern without its six "X".
std::string_view prefix_of(std::string_view pattern) {
  return pattern.substr(0, pattern.size() - 6);
}

// Removes the entries of `folder` whose name `matches`; their number.
template <typename Match>
int remove_matching(const std::string& folder, Match matches) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!matches(std::string_view(entry->d_name))) continue;
    if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

}  // namespace

bool is_temporary_name(std::string_view file_name) {
  for (std::string_view pattern : {kTempFilePattern, kTempKrfPattern, kTempArchivePattern})
    if (has_pattern(file_name, prefix_of(pattern))) return true;
  return false;
}

int remove_temporaries_in(const std::string& folder) {
  return remove_matching(folder, [](std::string_view name) { return is_temporary_name(name); });
}

std::string gallery_folder_of(const std::string& gallery) {
  if (gallery != "public" && gallery != "private") return std::string();
  const std::string root = platform::root_folder();
  if (root.empty()) return std::string();
  return platform::join_path(root, "data/" + gallery);
}

namespace {

// The files below the gallery folder that the rows name: each stored file,
// its thumbnails (a video's under the ".jpg" name) and its cover, each in
// its plain and its enciphered form.
std::set<std::string> named_files(const std::vector<std::string>& paths,
                                  const std::vector<std::string>& covers) {
  std::set<std::string> named;
  auto add = [&named](const std::string& name) {
    named.insert(name);
    named.insert(name + ".krf");
  };
  static constexpr std::string_view kUpload = "/_upload/";
  for (const std::string& path : paths) {
    add(path);
    if (path.compare(0, kUpload.size(), kUpload) != 0) continue;
    std::string data = "/_data/" + path.substr(kUpload.size());
    for (const char* tail : {"", "_2.jpg", "_coi.png"}) add(data + tail);
    replace_file_extension(".mp4", ".jpg", &data);
    for (const char* tail : {"", "_2.jpg"}) add(data + tail);
  }
  for (const std::string& cover : covers) add(cover);
  return named;
}

// Removes the regular files below `folder` (named `relative` from the
// gallery folder) that are not in `keep`; links are neither followed nor
// removed. Adds to *removed.
void remove_unnamed_below(const std::string& folder, const std::string& relative,
                          const std::set<std::string>& keep, int* removed) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> folders;
  bool changed = false;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      folders.push_back(name);
    } else if (type == DT_REG && keep.count(relative + "/" + name) == 0 &&
               unlinkat(dirfd(dir), entry->d_name, 0) == 0) {
      ++*removed;
      changed = true;
    }
  }
  closedir(dir);
  // The removals must not come back after a power cut either.
  if (changed) (void)platform::sync_folder(folder);
  for (const std::string& name : folders)
    remove_unnamed_below(folder + "/" + name, relative + "/" + name, keep, removed);
}

// Sweeps one gallery whose database is open in `images`.
void sweep_gallery(const std::string& gallery, ImageDb& images) {
  const std::string folder = gallery_folder_of(gallery);
  if (folder.empty()) return;
  const std::string scratch = platform::join_path(folder, "temp");
  if (gallery == "private") {
    // Plain files made from private media: the listing's archive, the
    // scratch copies of the archive build and of the EXIF reader.
    remove_matching(scratch, [](std::string_view name) {
      return is_temporary_name(name) || name == "output.zip" || name == "0.tmp" ||
             has_pattern(name, "exif-");
    });
  } else {
    remove_temporaries_in(scratch);
  }
  undo_interrupted_imports(folder, images);
  remove_unnamed_media(folder, images);
}

// Sweeps the gallery that is not shown through a connection of its own;
// false (nothing done) when its database cannot be opened for writing.
bool sweep_other_gallery(const std::string& gallery) {
  const std::string root = platform::root_folder();
  if (root.empty()) return false;
  sqlite3* handle = nullptr;
  bool swept = false;
  if (open_keyed_database(install_database_path(root, gallery), SQLITE_OPEN_READWRITE, &handle) ==
          SQLITE_OK &&
      sqlite3_db_readonly(handle, "main") == 0) {
    ImageDb images;
    images.set_handle(handle);
    sweep_gallery(gallery, images);
    swept = true;
  }
  sqlite3_close_v2(handle);
  return swept;
}

// True once for each gallery folder in this process (`mark` false: only asks).
bool first_time(const std::string& folder, bool mark) {
  static std::mutex lock;
  static std::set<std::string> swept;
  std::lock_guard<std::mutex> hold(lock);
  if (swept.count(folder) != 0) return false;
  if (mark) swept.insert(folder);
  return true;
}

}  // namespace

int remove_unnamed_media(const std::string& gallery_folder, ImageDb& images) {
  std::vector<std::string> paths;
  std::vector<std::string> covers;
  if (images.get_every_file(&paths, &covers) != SQLITE_OK) return -1;
  std::set<std::string> keep = named_files(paths, covers);
  add_noted_import_files(gallery_folder, &keep);
  int removed = 0;
  for (const char* tree : {"_upload", "_data"}) {
    const std::string relative = std::string("/") + tree;
    remove_unnamed_below(gallery_folder + relative, relative, keep, &removed);
  }
  return removed;
}

void sweep_gallery_at_start(const std::string& gallery, ImageDb& images) {
  const std::string folder = gallery_folder_of(gallery);
  if (folder.empty()) return;
  // Read-only copies may be older than the media: they name too little.
  if (!database_connection().fallback_folder().empty()) return;
  if (first_time(folder, true)) sweep_gallery(gallery, images);
  const std::string other = gallery == "public" ? "private" : "public";
  const std::string other_folder = gallery_folder_of(other);
  if (first_time(other_folder, false) && sweep_other_gallery(other)) first_time(other_folder, true);
}

}  // namespace gallery
