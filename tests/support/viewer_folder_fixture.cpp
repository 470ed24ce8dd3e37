/*
 * Builds a folder on disk that mixes copies of shared media under awkward names with entries that
 * are no listable media, and records both groups in a ViewerFolder. write_viewer_folder matches
 * each row of its table to a media source by key, copies that file, then adds the other entries.
 * The list is filled in table order, so the table decides the numbers that position returns.
 * encode_path_for_url needs no folder and works on the bytes of a path.
 */
#include "support/viewer_folder_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace gallery_test {

namespace fs = std::filesystem;

int ViewerFolder::position(const std::string& name) const {
  for (size_t i = 0; i < listed.size(); ++i)
    if (listed[i].name == name) return static_cast<int>(i);
  return -1;
}

int write_viewer_folder(const std::string& parent, ViewerFolder* out, std::string* error) {
  std::vector<MediaItem> sources;
  // Runs before *out is touched, so a failure here leaves the caller's struct as it was.
  if (test_media_sources(&sources, error) != 0) return -1;
  // In byte order, as the viewer lists them.
  const ViewerFolderFile files[] = {
      {"\"quoted\" it's.jpg", "jpeg_orientation_1"},
      {"100%?.jpeg", "jpeg_orientation_3"},
      {"<img src=x onerror=alert(1)>.jpg", "jpeg_orientation_8"},
      {"a b >c #d.png", "png"},
      {"clip.mp4", "clip_mp4"},
      {"song.mp3", "song_mp3"},
      {"\xc3\x89t\xc3\xa9 6.JPG", "jpeg_orientation_6"},
      {"\xe5\x8c\x97\xe4\xba\xac.jpg", "grey_jpeg"},
  };
  out->path = parent + "/" + kViewerFolderName;
  out->listed.clear();
  out->left_out.clear();
  std::error_code ec;
  fs::create_directories(out->path, ec);
  if (ec) {
    *error = out->path + ": " + ec.message();
    return -1;
  }
  for (const ViewerFolderFile& file : files) {
    const MediaItem* source = nullptr;
    for (const MediaItem& item : sources)
      if (item.key == file.key) source = &item;
    if (source == nullptr) {
      *error = "no media item " + file.key;
      return -1;
    }
    fs::copy_file(source->source, out->path + "/" + file.name, fs::copy_options::overwrite_existing,
                  ec);
    if (ec) {
      *error = file.name + ": " + ec.message();
      return -1;
    }
    // Recorded only after the copy succeeded, so after a failure the list holds just the files
    // already copied.
    out->listed.push_back(file);
  }
  std::ofstream(out->path + "/notes.txt") << "not media";
  fs::create_directories(out->path + "/folder.jpg", ec);
  std::ofstream(out->path + "/bad\xff.jpg") << "not UTF-8";
  if (symlink((out->path + "/notes.txt").c_str(), (out->path + "/to-notes.jpg").c_str()) != 0) {
    *error = "symlink failed";
    return -1;
  }
  out->left_out = {"notes.txt", "folder.jpg", "bad\xff.jpg", "to-notes.jpg"};
  return 0;
}

std::string encode_path_for_url(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    // Where char is signed, bytes from 0x80 up are negative and would index before kHex. Byte 0xc3
    // gives 0xc3 >> 4 = 12 and 0xc3 & 15 = 3, hence "%C3".
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

}  // namespace gallery_test
