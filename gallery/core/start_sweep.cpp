#include "core/start_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "core/import_journal.h"
#include "platform/path_util.h"
#include "platform/root_folder.h"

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

void sweep_gallery_at_start(const std::string& gallery, ImageDb& images) {
  const std::string folder = gallery_folder_of(gallery);
  if (folder.empty()) return;
  {
    static std::mutex lock;
    static std::set<std::string> swept;
    std::lock_guard<std::mutex> hold(lock);
    if (!swept.insert(folder).second) return;
  }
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
}

}  // namespace gallery
