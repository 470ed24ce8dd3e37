// Reads of media files that come from outside the gallery (a folder, a
// browser upload, the add-to dialog, the picture page's EXIF facts), each
// made by the media worker (media_worker.h) so that a hostile file cannot
// take the gallery down. A file the worker refuses, or that crashes it,
// reads as no image.
#pragma once

#include <map>
#include <string>

#include "base/media_info.h"

namespace gallery {

// An image accepted for import: what its header and metadata say, and its
// two thumbnails made from its pixels.
struct CheckedImage {
  int format = -1;  // FreeImage format
  int width = 0;    // displayed size: sides swapped for orientations 5-8
  int height = 0;
  int orientation = 1;          // EXIF code
  float latitude = 0;           // degrees, south negative
  float longitude = 0;          // degrees, west negative
  std::string thumbnail;        // display JPEG
  std::string small_thumbnail;  // "" when none could be made
};

// 0 when the regular file at `path` is an image within the pixel limit
// whose pixels decode; -1 when it is refused for any reason.
[[nodiscard]] int check_outside_image(const std::string& path, CheckedImage* image);

// MediaInfo's facts of the regular file at `path` (a kMediaInfo* code, as
// read_media_facts); kMediaInfoCannotOpen when the worker fails.
[[nodiscard]] int read_outside_media_facts(const std::string& path, MediaStream stream,
                                           MediaFacts* facts);

// The orientation code of the file (its format told by its content); 1 when
// it is no regular file, cannot be loaded or has no such tag.
int read_file_orientation(std::wstring path);

// Adds facts of the media file at `path` (the plain stored form; in the
// private gallery the file read is path + ".krf", deciphered) to *facts,
// as add_exif_facts does for `mode`. A file that cannot be deciphered,
// found or loaded adds nothing. Returns 0.
int read_exif_info(const std::wstring& path, const std::string& mode,
                   std::map<std::string, std::string>* facts);

}  // namespace gallery
