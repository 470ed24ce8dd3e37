#include "media/image_header.h"

#include <algorithm>
#include <cstdlib>

namespace gallery {
namespace {

uint32_t big16(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) << 8 | static_cast<uint8_t>(b[at + 1]));
}
uint32_t big32(std::string_view b, size_t at) { return big16(b, at) << 16 | big16(b, at + 2); }
uint32_t little16(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at]));
}
uint32_t little32(std::string_view b, size_t at) {
  return little16(b, at + 2) << 16 | little16(b, at);
}

ImageHeaderVerdict judge_size(int64_t width, int64_t height, StatedImageSize* size) {
  size->width = width;
  size->height = height;
  if (width <= 0 || height <= 0) return ImageHeaderVerdict::kIncomplete;
  return pixels_within_limit(width, height) ? ImageHeaderVerdict::kAcceptable
                                            : ImageHeaderVerdict::kTooLarge;
}

// The fewest bytes of coded data that can hold an image of `pixels`. With
// Huffman codes every 8 × 8 block of the fullest component costs at least
// one bit (its DC code), one byte per 512 pixels: half of that is asked
// for. Arithmetic coding can spend less on a flat picture, so it is asked
// for far less. GIF's LZW codes grow to 12 bits and stand for at most 4,096
// pixels each, under 2,731 pixels per byte.
constexpr int64_t kPixelsPerHuffmanByte = 1024;
constexpr int64_t kPixelsPerArithmeticByte = 65536;
constexpr int64_t kPixelsPerLzwByte = 4096;

bool holds_enough_data(const StatedImageSize& size, int64_t pixels_per_byte, uint64_t bytes) {
  return static_cast<uint64_t>(size.width * size.height / pixels_per_byte) <= bytes;
}

bool is_arithmetic_frame(uint8_t marker) { return marker >= 0xC9 && marker <= 0xCF; }

bool is_frame_marker(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the marker segments up to the first scan: the frame header states
// the size, and a scan with data after it must follow, enough data for the
// pixels stated (a file cut short of it decodes to a grey picture).
ImageHeaderVerdict check_jpeg(std::string_view b, StatedImageSize* size) {
  size_t at = 2;
  bool have_frame = false;
  uint8_t frame_marker = 0;
  while (at < b.size()) {
    if (static_cast<uint8_t>(b[at]) != 0xFF) return ImageHeaderVerdict::kIncomplete;
    while (at < b.size() && static_cast<uint8_t>(b[at]) == 0xFF) ++at;  // fill bytes
    if (at >= b.size()) break;
    const uint8_t marker = static_cast<uint8_t>(b[at++]);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || at + 2 > b.size()) break;                      // end of image
    const size_t length = big16(b, at);
    if (length < 2 || at + length > b.size()) break;
    if (is_frame_marker(marker) && !have_frame) {
      if (length < 8) return ImageHeaderVerdict::kIncomplete;
      const ImageHeaderVerdict verdict = judge_size(big16(b, at + 5), big16(b, at + 3), size);
      if (verdict != ImageHeaderVerdict::kAcceptable) return verdict;
      have_frame = true;
      frame_marker = marker;
    } else if (marker == 0xDA) {
      // A scan needs a frame before it and entropy-coded data after it.
      if (!have_frame || at + length >= b.size()) return ImageHeaderVerdict::kIncomplete;
      const int64_t ratio =
          is_arithmetic_frame(frame_marker) ? kPixelsPerArithmeticByte : kPixelsPerHuffmanByte;
      return holds_enough_data(*size, ratio, b.size() - (at + length))
                 ? ImageHeaderVerdict::kAcceptable
                 : ImageHeaderVerdict::kIncomplete;
    }
    at += length;
  }
  return ImageHeaderVerdict::kIncomplete;
}

// The header chunk states the size; an image data chunk must follow.
ImageHeaderVerdict check_png(std::string_view b, StatedImageSize* size) {
  if (b.size() < 33 || b.substr(12, 4) != "IHDR") return ImageHeaderVerdict::kIncomplete;
  const ImageHeaderVerdict verdict = judge_size(big32(b, 16), big32(b, 20), size);
  if (verdict != ImageHeaderVerdict::kAcceptable) return verdict;
  size_t at = 8;
  while (at + 12 <= b.size()) {
    const uint64_t length = big32(b, at);
    const std::string_view type = b.substr(at + 4, 4);
    if (type == "IDAT") {
      return length > 0 && at + 8 < b.size() ? ImageHeaderVerdict::kAcceptable
                                             : ImageHeaderVerdict::kIncomplete;
    }
    if (type == "IEND") break;
    at += 12 + length;
  }
  return ImageHeaderVerdict::kIncomplete;
}

// Skips the data sub-blocks that follow an extension or an image, adding
// the bytes of data they hold to *data; npos when the file ends first.
size_t skip_sub_blocks(std::string_view b, size_t at, uint64_t* data) {
  while (at < b.size()) {
    const uint8_t length = static_cast<uint8_t>(b[at]);
    if (length == 0) return at + 1;
    *data += length;
    at += 1 + length;
  }
  return std::string_view::npos;
}

// The logical screen and every image descriptor state sizes; at least one
// image must be there, and each with enough data for its pixels.
ImageHeaderVerdict check_gif(std::string_view b, StatedImageSize* size) {
  if (b.size() < 13) return ImageHeaderVerdict::kIncomplete;
  ImageHeaderVerdict verdict = judge_size(little16(b, 6), little16(b, 8), size);
  if (verdict == ImageHeaderVerdict::kTooLarge) return verdict;
  size_t at = 13;
  const uint8_t screen_flags = static_cast<uint8_t>(b[10]);
  if (screen_flags & 0x80) at += 3u << ((screen_flags & 7) + 1);
  bool have_image = false;
  StatedImageSize largest;
  while (at < b.size()) {
    const uint8_t block = static_cast<uint8_t>(b[at]);
    if (block == 0x3B) break;  // trailer
    if (block == 0x21) {
      uint64_t ignored = 0;
      at = at + 2 <= b.size() ? skip_sub_blocks(b, at + 2, &ignored) : std::string_view::npos;
    } else if (block == 0x2C) {
      if (at + 10 > b.size()) return ImageHeaderVerdict::kIncomplete;
      StatedImageSize frame;
      verdict = judge_size(little16(b, at + 5), little16(b, at + 7), &frame);
      if (verdict != ImageHeaderVerdict::kAcceptable) {
        *size = frame;
        return verdict;
      }
      if (frame.width * frame.height > largest.width * largest.height) largest = frame;
      const uint8_t flags = static_cast<uint8_t>(b[at + 9]);
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      // The code size byte, then at least one block of data.
      if (at + 2 > b.size() || b[at + 1] == 0) return ImageHeaderVerdict::kIncomplete;
      uint64_t data = 0;
      at = skip_sub_blocks(b, at + 1, &data);
      if (!holds_enough_data(frame, kPixelsPerLzwByte, data)) {
        *size = frame;
        return ImageHeaderVerdict::kIncomplete;
      }
      have_image = true;
    } else {
      break;
    }
    if (at == std::string_view::npos) break;
  }
  if (!have_image) return ImageHeaderVerdict::kIncomplete;
  *size = largest;
  return ImageHeaderVerdict::kAcceptable;
}

// The information header states size, depth and compression; uncompressed
// rows must all be in the file.
ImageHeaderVerdict check_bmp(std::string_view b, StatedImageSize* size) {
  if (b.size() < 26) return ImageHeaderVerdict::kIncomplete;
  const uint64_t offset = little32(b, 10);
  const uint32_t header_size = little32(b, 14);
  int64_t width = 0;
  int64_t height = 0;
  uint32_t depth = 0;
  uint32_t compression = 0;
  if (header_size == 12) {
    width = little16(b, 18);
    height = little16(b, 20);
    depth = little16(b, 24);
  } else if (header_size >= 40 && b.size() >= 34) {
    width = static_cast<int32_t>(little32(b, 18));
    height = std::llabs(static_cast<int32_t>(little32(b, 22)));  // negative: top-down rows
    depth = little16(b, 28);
    compression = little32(b, 30);
  } else {
    return ImageHeaderVerdict::kIncomplete;
  }
  const ImageHeaderVerdict verdict = judge_size(width, height, size);
  if (verdict != ImageHeaderVerdict::kAcceptable) return verdict;
  if (offset >= b.size()) return ImageHeaderVerdict::kIncomplete;
  constexpr uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
  if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
    const uint64_t stride =
        (static_cast<uint64_t>(width) * std::max<uint32_t>(depth, 1) + 31) / 32 * 4;
    if (offset + stride * static_cast<uint64_t>(height) > b.size()) {
      return ImageHeaderVerdict::kIncomplete;
    }
  }
  return ImageHeaderVerdict::kAcceptable;
}

}  // namespace

bool pixels_within_limit(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
         width * height <= kMaxImagePixels;
}

ImageHeaderVerdict check_image_header(std::string_view bytes, StatedImageSize* size) {
  *size = StatedImageSize();
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return check_jpeg(bytes, size);
  if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n") return check_png(bytes, size);
  if (bytes.size() >= 6 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) {
    return check_gif(bytes, size);
  }
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "BM") return check_bmp(bytes, size);
  return ImageHeaderVerdict::kOtherFormat;
}

}  // namespace gallery
