// EXIF facts of loaded images, read through FreeImage without decoding pixels:
// the orientation code (which side of the stored image is up), the GPS
// position, and the small map of facts the picture page and the cover reset
// ask for.
#pragma once

#include <map>
#include <string>

struct FIBITMAP;

namespace gallery {

// The EXIF "Orientation" code of a loaded image: the low byte of the tag's
// 16-bit value as a signed 8-bit number; 1 (upright) when there is no tag.
[[nodiscard]] int read_orientation_tag(FIBITMAP* image);

// The GPS coordinate of a loaded image in degrees; `key` is "GPSLatitude" or
// "GPSLongitude". South latitudes and west longitudes (the GPSLatitudeRef /
// GPSLongitudeRef tags) are negative. 0 when the tag or its text is missing.
float read_gps_value(FIBITMAP* image, const std::string& key);

// Degrees from a GPS text as FreeImage renders it: "d:m:s" (numbers) or
// "d/dd m/mm s/ss" (fractions; a zero denominator counts as none and plain
// seconds without one count as 0). Any other text gives 0. The result is the
// magnitude: the hemisphere is not part of the text.
float parse_gps_text(const std::string& text);

// Loads the file's header and metadata only; its format is told by its
// content, never by its name. Null when the file is missing or not an
// image; the caller unloads. Only the media worker opens files from outside
// this way (outside_media.h).
FIBITMAP* load_image_metadata(const std::string& path);

// Adds facts of a loaded image to *facts:
// - mode "": the first main-EXIF tag whose key is part of "Make", with its text;
// - mode "1": "rotation" (only when the image has an Orientation tag), "width"
//   and "height" (the stored size, not swapped by the orientation).
// Entries already in the map are kept.
void add_exif_facts(FIBITMAP* image, const std::string& mode,
                    std::map<std::string, std::string>* facts);

}  // namespace gallery
