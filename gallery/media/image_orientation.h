// The EXIF orientation table: how the stored pixels of an image are turned
// or mirrored to be shown upright. 1 is upright; 2 mirror left-right; 3 turn
// 180°; 4 mirror top-bottom; 5 transpose; 6 turn 90° clockwise; 7 transverse;
// 8 turn 90° counter-clockwise. Any other code is treated as 1.
#pragma once

#include <cstdint>
#include <vector>

struct FIBITMAP;

namespace gallery {

// Pixels of a decoded image: rows from the top, 3 bytes (R, G, B) each.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// True for the codes whose upright form has width and height swapped (5-8).
bool orientation_swaps_sides(int orientation);

// The upright form of `image` for `orientation`.
RgbImage orient_pixels(const RgbImage& image, int orientation);

// The upright form of a FreeImage bitmap (a new bitmap, or null when
// FreeImage fails); `image` stays with the caller.
FIBITMAP* orient_bitmap(FIBITMAP* image, int orientation);

}  // namespace gallery
