// Reads of media files that come from outside the gallery (a folder, a
// browser upload, the add-to dialog, the picture page's EXIF facts), each
// made by the media worker (media_worker.h) so that a hostile file cannot
// take the gallery down. A file the worker refuses, or that crashes it,
// reads as no image. The request mutex is let go of while the worker runs
// (other pages answer meanwhile) and taken again for the caller; a job
// during which the gallery shown, its user or its database changed counts
// as failed. The caller holds no other lock across these calls.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/media_info.h"

namespace gallery {

// What a request relies on staying put while a worker job runs without the
// request mutex: the gallery shown, its user and its database handle.
struct ShownGallery {
  std::string gallery;
  std::string user;
  const void* database = nullptr;

  static ShownGallery now();
  bool operator==(const ShownGallery&) const = default;
};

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

// The first thumbnail of the video at `path`, as JPEG bytes: the desktop's
// cached one fitted into `side` × `side`, else the first frame the frame
// grabber decodes, turned upright by `rotation` (degrees). 0 when made; 1
// otherwise (a cache miss is logged as the provider's failure).
int make_outside_video_thumbnail(const std::string& path, int side, int rotation,
                                 std::string* jpeg);

// The cover of a stored image from its plain bytes (make_cover_jpeg, run by
// the worker). 0 when made, 1 otherwise.
int make_outside_cover(std::string_view image, int width, int height, int orientation,
                       std::string* jpeg);

}  // namespace gallery
