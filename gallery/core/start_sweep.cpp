#include "core/start_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

#include "core/clean_exit_marker.h"
#include "core/import_journal.h"
#include "platform/durable_file.h"
#include "platform/left_for_sweep.h"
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

// The names the rows give: the stored paths and the cover paths, and the
// files the notes of imports list. A file is named when it is one of them,
// or is derived from a stored path: its thumbnails and cover below _data
// (a video's thumbnails under the ".jpg" name), each plain or enciphered.
class NamedFiles {
 public:
  NamedFiles(const std::vector<std::string>& paths, const std::vector<std::string>& covers,
             const std::set<std::string>& noted)
      : names_(paths.begin(), paths.end()) {
    names_.insert(covers.begin(), covers.end());
    names_.insert(noted.begin(), noted.end());
  }

  bool names(std::string_view file) const {
    if (ends_with(file, ".krf")) file.remove_suffix(4);
    if (names_.count(std::string(file)) != 0) return true;
    static constexpr std::string_view kData = "/_data/";
    if (file.substr(0, kData.size()) != kData) return false;
    const std::string_view below = file.substr(kData.size());
    for (std::string_view tail :
         {std::string_view(), std::string_view("_2.jpg"), std::string_view("_coi.png")}) {
      if (!ends_with(below, tail)) continue;
      std::string stored = "/_upload/" + std::string(below.substr(0, below.size() - tail.size()));
      if (names_.count(stored) != 0) return true;
      if (ends_with(stored, ".jpg")) {
        stored.replace(stored.size() - 4, 4, ".mp4");
        if (names_.count(stored) != 0) return true;
      }
    }
    return false;
  }

 private:
  static bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
  }

  std::unordered_set<std::string> names_;
};

// The regular files of one folder below a media tree: the folder's path,
// its name from the gallery folder and the files' names.
struct FolderFiles {
  std::string folder;
  std::string relative;
  std::vector<std::string> files;
};

// Adds the folders below `folder` (named `relative` from the gallery
// folder) that hold regular files; links are neither followed nor listed.
void list_files_below(const std::string& folder, const std::string& relative,
                      std::vector<FolderFiles>* found) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> folders;
  FolderFiles here{folder, relative, {}};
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
    } else if (type == DT_REG) {
      here.files.push_back(name);
    }
  }
  closedir(dir);
  if (!here.files.empty()) found->push_back(std::move(here));
  for (const std::string& name : folders)
    list_files_below(folder + "/" + name, relative + "/" + name, found);
}

// Removes the listed files that `keep` does not name; their number.
int remove_unnamed(const std::vector<FolderFiles>& found, const NamedFiles& keep) {
  int removed = 0;
  for (const FolderFiles& folder : found) {
    bool changed = false;
    for (const std::string& name : folder.files) {
      if (keep.names(folder.relative + "/" + name)) continue;
      if (platform::remove_or_note((folder.folder + "/" + name).c_str()) != 0) continue;
      ++removed;
      changed = true;
    }
    // The removals must not come back after a power cut either.
    if (changed && platform::sync_folder(folder.folder) != 0) platform::note_files_left_for_sweep();
  }
  return removed;
}

// What this process knows of each gallery folder: opened (swept) once, and
// in step (its media trees matched its rows once swept, or a clean exit's
// note said so), which a clean exit may then vouch for again.
struct SweptGalleries {
  std::mutex lock;
  std::set<std::string> swept;
  std::set<std::string> in_step;
};

SweptGalleries& swept_galleries() {
  static SweptGalleries galleries;
  return galleries;
}

// Sweeps one gallery whose database is open in `images`; true when its
// media trees now match its rows.
bool sweep_gallery(const std::string& gallery, ImageDb& images) {
  const std::string folder = gallery_folder_of(gallery);
  if (folder.empty()) return false;
  // Taken before anything of this run writes to the gallery; with a note of
  // a clean exit for the database as it is, the trees were left in step.
  const bool in_step =
      take_clean_exit_marker(folder, install_database_path(platform::root_folder(), gallery));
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
  return in_step || remove_unnamed_media(folder, images) >= 0;
}

void note_in_step(const std::string& folder) {
  SweptGalleries& galleries = swept_galleries();
  std::lock_guard<std::mutex> hold(galleries.lock);
  galleries.in_step.insert(folder);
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
    swept = true;
    if (sweep_gallery(gallery, images)) note_in_step(gallery_folder_of(gallery));
  }
  sqlite3_close_v2(handle);
  return swept;
}

// True once for each gallery folder in this process (`mark` false: only asks).
bool first_time(const std::string& folder, bool mark) {
  SweptGalleries& galleries = swept_galleries();
  std::lock_guard<std::mutex> hold(galleries.lock);
  if (galleries.swept.count(folder) != 0) return false;
  if (mark) galleries.swept.insert(folder);
  return true;
}

}  // namespace

int remove_unnamed_media(const std::string& gallery_folder, ImageDb& images) {
  // The files first: trees without any (a new gallery, or one whose media
  // live elsewhere) need no read of every row.
  std::vector<FolderFiles> found;
  for (const char* tree : {"_upload", "_data"}) {
    const std::string relative = std::string("/") + tree;
    list_files_below(gallery_folder + relative, relative, &found);
  }
  if (found.empty()) return 0;
  std::set<std::string> noted;
  add_noted_import_files(gallery_folder, &noted);
  std::vector<std::string> paths;
  std::vector<std::string> covers;
  if (images.get_every_file(&paths, &covers) != SQLITE_OK) return -1;
  const NamedFiles keep(paths, covers, noted);
  return remove_unnamed(found, keep);
}

void sweep_gallery_at_start(const std::string& gallery, ImageDb& images) {
  const std::string folder = gallery_folder_of(gallery);
  if (folder.empty()) return;
  // Read-only copies may be older than the media: they name too little.
  if (!database_connection().fallback_folder().empty()) return;
  if (first_time(folder, true) && sweep_gallery(gallery, images)) note_in_step(folder);
  const std::string other = gallery == "public" ? "private" : "public";
  const std::string other_folder = gallery_folder_of(other);
  if (first_time(other_folder, false) && sweep_other_gallery(other)) first_time(other_folder, true);
}

int write_clean_exit_markers() {
  // Anything this run may have left unnamed is the next start's to find.
  if (platform::files_left_for_sweep()) return 0;
  const std::string root = platform::root_folder();
  if (root.empty()) return 0;
  std::set<std::string> in_step;
  {
    SweptGalleries& galleries = swept_galleries();
    std::lock_guard<std::mutex> hold(galleries.lock);
    in_step = galleries.in_step;
  }
  int written = 0;
  for (const char* gallery : {"public", "private"}) {
    const std::string folder = gallery_folder_of(gallery);
    if (in_step.count(folder) == 0) continue;
    // A note left for the sweep lists files no row may name.
    std::set<std::string> noted;
    add_noted_import_files(folder, &noted);
    if (!noted.empty()) continue;
    if (write_clean_exit_marker(folder, install_database_path(root, gallery)) == 0) ++written;
  }
  return written;
}

}  // namespace gallery
