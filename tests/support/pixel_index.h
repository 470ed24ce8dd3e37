// Sizes and offsets in a buffer of pixels stored row by row, as size_t: the
// test images give their width, height, positions and channels as int.
#pragma once

#include <cstddef>

namespace gallery_test {

// The bytes of a `width` x `height` image of `channels` bytes a pixel.
inline size_t pixel_bytes(int width, int height, int channels = 1) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
}

// Where the pixel at (x, y) of an image `width` pixels wide begins.
inline size_t pixel_offset(int x, int y, int width, int channels = 1) {
  return (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
         static_cast<size_t>(channels);
}

}  // namespace gallery_test
