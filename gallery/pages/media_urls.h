// The URL through which a page shows an image, a thumbnail or a media icon.
#pragma once

#include <string>

#include "storage/records.h"

namespace gallery {

enum class MediaUrlKind {
  kThumbnail = 0,         // the thumbnail (of the cover when there is one)
  kOwnThumbnail = 1,      // the thumbnail of the file itself, never the cover
  kPicture = 2,           // the picture as the picture page shows it
  kStoredPath = 3,        // the stored path (of the cover when there is one)
  kSmallThumbnail = 100,  // the small second thumbnail ("_2.jpg")
};

// Prefixes the shown gallery's name; audio files and videos with a
// representative get the gallery state's media icons.
std::string media_url(std::string* out, MediaUrlKind kind, const ImageRecord& image);

}  // namespace gallery
