// The JPEG bytes of an image's thumbnails, made without touching the
// gallery: JPEG sources are shrunk by the decoder itself (1/1 to 1/8) and
// turned upright on the decoded pixels; other formats are fitted into a box
// with FreeImage. The media worker runs these on files from outside.
#pragma once

#include <string>
#include <string_view>

namespace gallery {

// What one thumbnail run needs.
struct ThumbJob {
  int image_id = 0;  // not used by the thumbnail makers
  int format = -1;   // FreeImage format of the source; 2 is JPEG
  int width = 0;     // displayed size (sides already swapped by the orientation)
  int height = 0;
  std::string target_path;  // the stored file below _upload; the output lies below _data
  int orientation = 1;      // EXIF orientation code of the source
  std::string source_path;  // the file read
};

// The display thumbnail's box for sources that are not JPEG.
constexpr float kThumbnailBoxWidth = 792;
constexpr float kThumbnailBoxHeight = 594;

// The box of covers made from images that are not JPEG.
constexpr float kCoverBoxWidth = 1280;
constexpr float kCoverBoxHeight = 960;

// The cover of an image whose bytes are `source`, in the FreeImage
// `format` (-1: told by the bytes): a JPEG shrunk by the decoder (1/1 up to
// a longer side of 1366, 1/2 up to 2560, else 1/4), any other format fitted
// into kCoverBox*, both upright. False when none could be made.
[[nodiscard]] bool make_cover_jpeg(std::string_view source, int format, int width, int height,
                                   int orientation, std::string* jpeg);

// Decodes a JPEG at 1/denominator, turns it upright for `orientation` and
// encodes it at thumbnail quality.
bool scale_jpeg(std::string_view jpeg, int denominator, int orientation, std::string* out);

// Fits an image FreeImage can read into the box (never enlarging; each side
// at least 1 pixel), with the box filter, turns it upright and encodes it
// as a baseline JPEG at FreeImage's default quality. False when the source
// cannot be read or any step fails.
bool fit_jpeg_file(const std::string& source, int orientation, float box_width, float box_height,
                   std::string* out);
bool fit_jpeg_memory(std::string_view source, int orientation, float box_width, float box_height,
                     std::string* out);

// Both thumbnails of the job's source, whose bytes are `source` (read from
// job.source_path when empty): *first the display one, *second the small one
// made from it ("" when it could not be made). False when no display
// thumbnail could be made.
[[nodiscard]] bool make_thumbnail_jpegs(const ThumbJob& job, std::string_view source,
                                        std::string* first, std::string* second);

// The small thumbnail made from the display one.
[[nodiscard]] bool make_small_thumbnail(const ThumbJob& job, std::string_view first,
                                        std::string* second);

}  // namespace gallery
