// The thumbnails of an imported image: a display-size JPEG under the stored
// name in the `_data` tree and a small one beside it ("_2.jpg" appended),
// written into the shown gallery (enciphered in the private one). Their
// bytes are made by thumbnail_jpegs.h; the workers also serve video
// thumbnails and covers.
#pragma once

#include <string>
#include <string_view>

#include "media/thumbnail_jpegs.h"

namespace gallery {

// The path of the file derived from a stored path: its "/_upload/" below the
// shown gallery's folder becomes "/_data/". "" for a path outside that tree.
std::string data_path_of(const std::string& stored_path);

// fit_jpeg_file written as the file `destination` of the shown gallery
// (enciphered in the private one). 1 when written, 0 otherwise (also for a
// source FreeImage cannot read).
[[nodiscard]] int fit_and_save_jpeg(const std::string& source, const std::string& destination,
                                    int orientation, float box_width, float box_height);

// Writes both thumbnails of the job (enciphered in the private gallery).
// When no first thumbnail can be made, a copy of the source stands in for
// it. Returns 0 when the first thumbnail (or its stand-in) was written, -1
// otherwise; the second thumbnail is missing when the first is no JPEG.
[[nodiscard]] int make_image_thumbnails(ThumbJob job);

// Writes thumbnails already made (make_thumbnail_jpegs) for the stored file
// `target_path`: `first` as the display one, `second` beside it unless "".
// 0 when the display one was written, else the errno of the failure.
[[nodiscard]] int store_image_thumbnails(const std::string& target_path, std::string_view first,
                                         std::string_view second);

}  // namespace gallery
