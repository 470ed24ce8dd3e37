// JPEG decoding and encoding in memory with libjpeg-turbo: the scaled
// decoding behind every JPEG thumbnail, the encoder of thumbnails (quality
// 80, baseline tables, the library's default 4:2:0 sampling), and the encoder
// of video frames handed over as I420 planes. Errors of the library are
// caught inside it; nothing here exits or throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "media/image_orientation.h"

namespace gallery {

// Quality of thumbnails and of grabbed video frames.
constexpr int kThumbnailQuality = 80;
constexpr int kFrameQuality = 99;

// Decodes `jpeg` at one `denominator`-th of its size (1, 2, 4 or 8; the
// sides are rounded up) into RGB. Greyscale sources come out as RGB too.
// Damage that the decoder only warns about (a truncated file) still gives
// pixels. False for anything it cannot decode (CMYK sources included).
[[nodiscard]] bool decode_jpeg_scaled(std::string_view jpeg, int denominator, RgbImage* out);

// Encodes RGB pixels as a baseline JPEG of the given quality.
[[nodiscard]] bool encode_jpeg_rgb(const RgbImage& image, int quality, std::string* jpeg);

// Encodes one I420 frame: the Y plane of width × height bytes, then the U
// and the V plane of (width/2) × (height/2) bytes each, full-range values.
// Width and height must be even and positive.
[[nodiscard]] bool encode_jpeg_yuv(const uint8_t* frame, int width, int height, int quality,
                                   std::string* jpeg);

}  // namespace gallery
