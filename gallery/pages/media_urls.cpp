/*
 * Chooses one address for an image from its record and the gallery state. The cover's or the
 * item's own path is the base; the lower-cased extension and the requested kind then pick an icon,
 * a thumbnail path or the base itself.
 */
#include "pages/media_urls.h"

#include "base/string_util.h"
#include "core/gallery_state.h"

namespace gallery {

std::string media_url(std::string* out, MediaUrlKind kind, const ImageRecord& image) {
  const GalleryState& state = gallery_state();
  const std::string& base =
      (kind != MediaUrlKind::kOwnThumbnail && !image.coi.empty()) ? image.coi : image.path;
  std::string url = state.gallery + base;
  std::string ext = image.ext;
  to_lower(&ext);
  auto thumbnail_of = [&](std::string path) {
    if (ext == "mp4") replace_file_extension(".mp4", ".jpg", &path);
    replace_first("/_upload/", "/_data/", &path);
    return path;
  };
  if (kind != MediaUrlKind::kStoredPath) {
    if (ext == "mp3") {
      url = state.audio_icon;
    } else if (ext == "mp4" && !image.representative_ext.empty()) {
      url = state.video_icon;
    } else if (kind == MediaUrlKind::kThumbnail || kind == MediaUrlKind::kOwnThumbnail) {
      url = thumbnail_of(url);
    } else if (kind == MediaUrlKind::kPicture) {
      // Both sides must be within 6000: 6000 x 4000 keeps its path, 6001 x 10 gets the thumbnail.
      bool small = image.width <= 6000 && image.height <= 6000;
      if (ext == "mp4" || !small) url = thumbnail_of(url);
    } else if (kind == MediaUrlKind::kSmallThumbnail) {
      // Starts again from the item's own path, so a cover chosen above has no effect here.
      url = thumbnail_of(state.gallery + image.path) + "_2.jpg";
    }
  }
  // A stored name may hold "#", "?" or "%" (a folder named "Trip #1"): in an
  // address they would start a fragment or a query. The host decodes once.
  if (url.rfind("./", 0) != 0) {
    std::string encoded;
    // A single pass over the source keeps the "%" of an inserted "%23" from being encoded again.
    for (char c : url) {
      if (c == '%')
        encoded += "%25";
      else if (c == '#')
        encoded += "%23";
      else if (c == '?')
        encoded += "%3F";
      else
        encoded += c;
    }
    url.swap(encoded);
  }
  *out = url;
  return url;
}

}  // namespace gallery
