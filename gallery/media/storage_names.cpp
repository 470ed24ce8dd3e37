/*
 * Turns the path of a source file into the folder, file name and URL under which its import is
 * stored. The longer make_storage_paths ties the rest together: it finds the data tree of the
 * shown gallery, creates the folders from the top down, then builds a name from the local time and
 * a fresh sequence number. The import counter is the only state kept here. Name lengths are
 * budgeted in bytes and cut between UTF-8 characters. The two URL helpers at the end work on text
 * alone and touch no file.
 */
#include "media/storage_names.h"

#include <errno.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>

#include "base/murmur3.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "platform/durable_file.h"
#include "platform/path_util.h"
#include "platform/root_folder.h"

namespace gallery {
namespace {

std::atomic<uint32_t> import_sequence{0};

// The longest prefix of `text` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string cut_utf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out, in range because the text is longer than the limit.
  // While it is a continuation byte the cut would split a character, so the cut moves back: "aé"
  // (3 bytes) with limit 2 becomes "a".
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string hash_text(const std::string& text, uint32_t seed) {
  // A 32-bit value has at most 10 decimal digits, so 16 bytes hold it with its final zero.
  char digits[16];
  snprintf(digits, sizeof digits, "%u",
           murmur3_32(text.data(), static_cast<uint32_t>(text.size()), seed));
  return digits;
}

}  // namespace

// fetch_add hands back the value before the raise, hence the + 1; the first import of a process
// gets 1.
uint32_t next_import_sequence() { return import_sequence.fetch_add(1) + 1; }

std::string gallery_data_folder(const std::string& gallery) {
  if (gallery != "public" && gallery != "private") return "";
  const std::string root = platform::root_folder();
  if (root.empty()) return "";
  return platform::join_path(root, "/data/" + gallery);
}

bool is_directory(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int ensure_directory(const std::string& path) {
  if (path.empty() || is_directory(path)) return 0;
  // Private media folders are for the owner only.
  const std::string private_tree = gallery_data_folder("private");
  const bool is_private = !private_tree.empty() && path.rfind(private_tree, 0) == 0;
  if (mkdir(path.c_str(), is_private ? 0700 : 0755) == 0) {
    // The new name in its parent must survive a power cut like the files
    // that will be stored in it (a failure shows when those are flushed).
    (void)platform::sync_folder(platform::split_path(path).directory);
    return 1;
  }
  // Every other failure of mkdir ends here as well, so 0 does not prove that the folder exists;
  // make_storage_paths asks is_directory afterwards for that reason.
  return 0;  // EEXIST from a concurrent import leaves a ready folder too
}

std::string storage_folder_for(const std::string& source_path) {
  const std::string folder = platform::split_path(source_path).directory;
  if (folder == "/") return "root";
  std::string cut = folder;
  if (!cut.empty() && cut.back() == '/') cut.pop_back();
  const size_t slash = cut.rfind('/');
  const std::string last = slash == std::string::npos ? std::string() : cut.substr(slash + 1);
  // The hash covers the whole folder path and not just its last name, so /a/pics/ and /b/pics/ do
  // not share a folder merely because both end in "pics".
  const std::string hash = hash_text(folder, 16);
  return cut_utf8(last, kFileNameMax - 1 - hash.size()) + "-" + hash;
}

std::string upload_storage_folder() { return "upload-" + hash_text("upload", 16); }

std::string stored_file_name(const std::tm& local_time, const std::string& name,
                             const std::string& extension, uint32_t sequence) {
  char stamp[32];
  // When strftime returns 0 the buffer's contents are unspecified, so it is made an empty string
  // before use.
  if (strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local_time) == 0) stamp[0] = 0;
  const std::string tail = std::string("-") + stamp + std::to_string(sequence);
  // With a 14-digit stamp and sequence 7 the tail takes 16 bytes, which leaves 255 - 12 - 16 = 227
  // for name and extension together; a 4-byte extension then leaves 223 for the name. Cutting the
  // extension to the room first keeps the unsigned subtraction below from wrapping.
  const size_t room = kFileNameMax - kDerivedTailMax - tail.size();
  const std::string ext = cut_utf8(extension, room);
  return cut_utf8(name, room - ext.size()) + tail + ext;
}

int make_storage_paths(const std::tm& local_time, const std::string& source_path,
                       const std::string& storage_folder, std::string* stored_path,
                       std::string* stored_url) {
  stored_path->clear();
  stored_url->clear();
  const std::string base = gallery_data_folder(gallery_state().gallery);
  if (base.empty() || storage_folder.empty()) return -1;
  const std::string upload = platform::join_path(base, "/_upload");
  const std::string data = platform::join_path(base, "/_data");
  const std::string upload_folder = platform::join_path(upload, storage_folder);
  // Parents come before their subfolders because ensure_directory makes one level only.
  for (const std::string& folder :
       {upload, data, platform::join_path(data, storage_folder), upload_folder}) {
    ensure_directory(folder);
    if (!is_directory(folder)) return -1;
  }
  const platform::PathParts parts = platform::split_path(source_path);
  const std::string name =
      stored_file_name(local_time, parts.name, parts.extension, next_import_sequence());
  *stored_path = platform::join_path(upload_folder, name);
  *stored_url = "/_upload/" + storage_folder + "/" + name;
  return 0;
}

int make_storage_paths(const std::tm& local_time, const std::string& source_path,
                       std::string* stored_path, std::string* stored_url) {
  return make_storage_paths(local_time, source_path, storage_folder_for(source_path), stored_path,
                            stored_url);
}

std::string data_url_of(std::string_view stored_url) {
  std::string url(stored_url);
  replace_first("/_upload/", "/_data/", &url);
  return url;
}

std::string video_thumbnail_url_of(std::string_view stored_url) {
  std::string url = data_url_of(stored_url);
  replace_file_extension(".mp4", ".jpg", &url);
  return url;
}

}  // namespace gallery
