// FreeImage's view of an image file or of image bytes in memory: its format
// (told by the content, else by the file name), and a load with or without
// pixels. Imports, thumbnails and covers all open images through here.
#pragma once

#include <string>
#include <string_view>

struct FIBITMAP;

namespace gallery {

// FreeImage's format code of JPEG.
constexpr int kJpegFormat = 2;

// The format of the file: of its content, else of its name; -1 when FreeImage
// knows none or cannot read that format.
[[nodiscard]] int image_file_format(const std::string& path);
// The format of the bytes (content only); -1 as above.
[[nodiscard]] int image_memory_format(std::string_view bytes);

// Loads with all pixels, or only the header and metadata (`header_only`).
// Null on failure; the caller unloads.
FIBITMAP* load_image_file(const std::string& path, int format, bool header_only);
FIBITMAP* load_image_memory(std::string_view bytes, int format, bool header_only);

// The size of an image in bytes (header only); false when FreeImage cannot
// tell it or the height is 0.
[[nodiscard]] bool image_memory_size(std::string_view bytes, int* width, int* height);

}  // namespace gallery
