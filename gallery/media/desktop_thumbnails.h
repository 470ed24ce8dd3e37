// Video thumbnails from the desktop's thumbnail cache: the file managers of
// the desktop keep PNG thumbnails of the files they have shown under
// ${XDG_CACHE_HOME:-~/.cache}/thumbnails/<size>/<md5 of the file URI>.png,
// each naming the modification time of its file. A thumbnail whose time
// matches the video's stands in for the first frame; any other case is the
// provider's failure, and the import tries the frame grabber next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gallery {

// The provider's failure code (E_FAIL).
constexpr int32_t kThumbnailProviderFailed = static_cast<int32_t>(0x80004005u);

// A bitmap as the provider hands it over: rows from the top, 4 bytes per
// pixel in the order blue, green, red, alpha, `stride` bytes per row.
struct ProviderBitmap {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> bits;
};

// The file URI of a path as the cache names it: "file://" and the absolute
// path, every byte but the unreserved characters and !$&'()*+,;=:@/
// written as %XX.
std::string thumbnail_cache_uri(const std::string& path);

// The desktop's cache folder: ${XDG_CACHE_HOME:-~/.cache}/thumbnails, or ""
// when neither names an absolute folder.
std::string desktop_thumbnail_folder();

// The cached thumbnail of `video` (the largest fresh one) in the cache
// `folder`, shrunk to fit `size` × `size` when it is larger. 0, or
// kThumbnailProviderFailed.
int32_t get_cached_thumbnail(const std::string& video, int size, const std::string& folder,
                             ProviderBitmap* out);

// The bitmap as a JPEG (24 bits, FreeImage's default quality). 0 when
// written, 1 otherwise.
[[nodiscard]] int save_bitmap_as_jpeg(const ProviderBitmap& bitmap, std::string* jpeg);

// The first thumbnail of a video from the cache `folder`, as JPEG bytes: 0,
// the provider's failure (negative), or 1 when the bitmap could not be
// encoded. Read in the media worker: it writes no log.
int save_mp4_thumbnail(int size, const std::string& video, const std::string& folder,
                       std::string* jpeg);

}  // namespace gallery
