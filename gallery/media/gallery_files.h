// Files of the shown gallery's media trees as the import writes them: plain
// in the public gallery; in the private gallery only enciphered, under the
// plain name followed by ".krf", so that no plain copy ever reaches the disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gallery {

// True when the shown gallery is the private one (for the calling thread,
// the one a PinnedGallery holds).
bool is_private_gallery();

// Holds, for the calling thread and the life of this object, the answer of
// is_private_gallery() of the gallery shown when it was made: an import
// that writes its files with the request mutex let go of writes them, and
// removes them again, as that gallery keeps them.
class PinnedGallery {
 public:
  PinnedGallery();
  ~PinnedGallery();
  PinnedGallery(const PinnedGallery&) = delete;
  PinnedGallery& operator=(const PinnedGallery&) = delete;

 private:
  int previous_;
};

// The name under which `plain_path` is kept in the shown gallery: the path
// itself, or the path followed by ".krf" in the private gallery.
std::string gallery_file_name(const std::string& plain_path);

// Writes `bytes` as the file `plain_path` of the shown gallery (enciphered in
// the private one), replacing an earlier file of that name. The bytes go to a
// temporary file beside it, put in place once complete and on the disk
// (platform/durable_file.h). 0 or the errno of the failure.
[[nodiscard]] int write_gallery_file(const std::string& plain_path, std::string_view bytes);

// Copies the media file `source` (left untouched) to `plain_path` of the
// shown gallery. The target must not exist yet. The copy is checked: its
// size must match what was read, and it is on the disk before this returns.
// 0 or the errno of the failure; on failure nothing is left behind.
[[nodiscard]] int store_media_file(const std::string& source, const std::string& plain_path);

// Reads a file of the shown gallery back in plain form. 0 or -1.
[[nodiscard]] int read_gallery_file(const std::string& plain_path, std::string* bytes);

// Removes the file `plain_path` of the shown gallery; a missing one is fine.
void remove_gallery_file(const std::string& plain_path);

// The whole content of a regular file (no size limit). 0 or -1.
[[nodiscard]] int read_whole_file(const std::string& path, std::string* bytes);

}  // namespace gallery
