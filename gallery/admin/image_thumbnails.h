// The thumbnails of an imported image: a display-size JPEG under the stored
// name in the `_data` tree and a small one beside it ("_2.jpg" appended).
// JPEG sources are shrunk by the decoder itself (1/1 to 1/8) and turned
// upright on the decoded pixels; other formats are fitted into a box with
// FreeImage. The workers also serve video thumbnails and covers.
#pragma once

#include <string>
#include <string_view>

namespace gallery {

// What one thumbnail run needs.
struct ThumbJob {
  int image_id = 0;         // not used by the thumbnail makers
  int format = -1;          // FreeImage format of the source; 2 is JPEG
  int width = 0;            // displayed size (sides already swapped by the orientation)
  int height = 0;
  std::string target_path;  // the stored file below _upload; the output lies below _data
  int orientation = 1;      // EXIF orientation code of the source
  std::string source_path;  // the file read
};

// The display thumbnail's box for sources that are not JPEG.
constexpr float kThumbnailBoxWidth = 792;
constexpr float kThumbnailBoxHeight = 594;

// The path of the file derived from a stored path: its "/_upload/" below the
// shown gallery's folder becomes "/_data/". "" for a path outside that tree.
std::string data_path_of(const std::string& stored_path);

// Decodes a JPEG at 1/denominator, turns it upright for `orientation` and
// encodes it at thumbnail quality.
bool scale_jpeg(std::string_view jpeg, int denominator, int orientation, std::string* out);

// Fits an image FreeImage can read into the box (never enlarging; each side
// at least 1 pixel), with the box filter, turns it upright and encodes it
// as a baseline JPEG at FreeImage's default quality. False when the source
// cannot be read or any step fails.
bool fit_jpeg_file(const std::string& source, int orientation, float box_width,
                   float box_height, std::string* out);
bool fit_jpeg_memory(std::string_view source, int orientation, float box_width,
                     float box_height, std::string* out);

// fit_jpeg_file written as the file `destination` of the shown gallery
// (enciphered in the private one). 1 when written, 0 otherwise (also for a
// source FreeImage cannot read).
int fit_and_save_jpeg(const std::string& source, const std::string& destination,
                      int orientation, float box_width, float box_height);

// Writes both thumbnails of the job (enciphered in the private gallery).
// When no first thumbnail can be made, a copy of the source stands in for
// it. Returns 0 when the first thumbnail (or its stand-in) was written, -1
// otherwise; the second thumbnail is missing when the first is no JPEG.
int make_image_thumbnails(ThumbJob job);

}  // namespace gallery
