/*
 * Turns stored pixels upright by EXIF code, once for plain RGB buffers and once for FreeImage
 * bitmaps. orient_pixels computes a source position for each output pixel, while orient_bitmap
 * combines one quarter or half turn with at most one mirroring. Both must give the same picture
 * for a code, so a change to one table needs the same change in the other.
 */
#include "media/image_orientation.h"

#include <FreeImage.h>

namespace gallery {

bool orientation_swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

RgbImage orient_pixels(const RgbImage& image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const int w = image.width;
  const int h = image.height;
  RgbImage out;
  const bool swap = orientation_swaps_sides(orientation);
  out.width = swap ? h : w;
  out.height = swap ? w : h;
  // Swapping the sides keeps the pixel count, so the size carries over. The loop trusts
  // image.pixels to hold width × height × 3 bytes.
  out.pixels.resize(image.pixels.size());
  // For each pixel (x, y) of the upright image, the stored pixel it shows.
  for (int y = 0; y < out.height; ++y) {
    uint8_t* row = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out.width) * 3;
    for (int x = 0; x < out.width; ++x) {
      int sx = x;
      int sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4: sy = h - 1 - y; break;
        case 5:
          sx = y;
          sy = x;
          break;
        // For a stored image 4 wide and 3 high the output is 3 by 4: its top left pixel (0, 0)
        // reads stored (0, 2), the bottom left one.
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;
      }
      const uint8_t* from =
          image.pixels.data() +
          (static_cast<size_t>(sy) * static_cast<size_t>(w) + static_cast<size_t>(sx)) * 3;
      row[x * 3] = from[0];
      row[x * 3 + 1] = from[1];
      row[x * 3 + 2] = from[2];
    }
  }
  return out;
}

FIBITMAP* orient_bitmap(FIBITMAP* image, int orientation) {
  // FreeImage turns counter-clockwise for positive angles.
  double angle = 0;
  bool mirror_left_right = false;
  bool mirror_top_bottom = false;
  switch (orientation) {
    case 2: mirror_left_right = true; break;
    case 3: angle = 180; break;
    case 4: mirror_top_bottom = true; break;
    // The mirroring follows the turn. Mirroring left-right before the clockwise turn would give
    // the result of code 7 instead.
    case 5:
      angle = -90;
      mirror_left_right = true;
      break;
    case 6: angle = -90; break;
    case 7:
      angle = -90;
      mirror_top_bottom = true;
      break;
    case 8: angle = 90; break;
    default: break;
  }
  FIBITMAP* turned = angle != 0 ? FreeImage_Rotate(image, angle, nullptr) : FreeImage_Clone(image);
  if (turned == nullptr) return nullptr;
  // A failed flip discards the new bitmap, so a half-oriented picture is never returned.
  if ((mirror_left_right && !FreeImage_FlipHorizontal(turned)) ||
      (mirror_top_bottom && !FreeImage_FlipVertical(turned))) {
    FreeImage_Unload(turned);
    return nullptr;
  }
  return turned;
}

}  // namespace gallery
