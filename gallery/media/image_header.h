// What the first bytes of a JPEG, PNG, GIF or BMP file state about its
// pixels, read before any decoder sees the file: a file that claims more
// pixels than the gallery decodes, or lacks the frame or the pixel data it
// announces, is refused without being decoded.
#pragma once

#include <cstdint>
#include <string_view>

namespace gallery {

// The most pixels an image may state (width × height) to be decoded.
constexpr int64_t kMaxImagePixels = 200'000'000;

enum class ImageHeaderVerdict {
  kOtherFormat,  // not one of the four formats read here
  kAcceptable,   // size within the limit, frame and pixel data present
  kTooLarge,     // states more than kMaxImagePixels
  kIncomplete,   // lacks the frame, the size or the pixel data it claims
};

// The stated size of an image (its largest frame for GIF).
struct StatedImageSize {
  int64_t width = 0;
  int64_t height = 0;
};

// True when an image of this size may be decoded.
bool pixels_within_limit(int64_t width, int64_t height);

// Checks the file's bytes (the whole file, or as much of its head as was
// read: a head cut short reads as kIncomplete); fills *size when the format
// states one.
[[nodiscard]] ImageHeaderVerdict check_image_header(std::string_view bytes, StatedImageSize* size);

}  // namespace gallery
