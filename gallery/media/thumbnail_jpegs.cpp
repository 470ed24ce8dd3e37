/*
 * Makes the display thumbnail, the small thumbnail and the cover of an image as JPEG bytes in
 * memory. JPEG sources first take the short way through scale_jpeg, where the decoder does the
 * shrinking; other formats, and JPEGs that fail there, are loaded by FreeImage and fitted into a
 * box. The small thumbnail is made from the finished display thumbnail, so the order of the two is
 * fixed. No state is kept between calls.
 */
#include "media/thumbnail_jpegs.h"

#include <FreeImage.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "media/bitmap_holder.h"
#include "media/image_orientation.h"
#include "media/image_probe.h"
#include "media/jpeg_codec.h"

namespace gallery {
namespace {

bool save_jpeg_to_memory(FIBITMAP* image, std::string* out) {
  FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
  if (memory == nullptr) return false;
  bool ok = FreeImage_SaveToMemory(FIF_JPEG, image, memory, JPEG_BASELINE) != 0;
  BYTE* data = nullptr;
  DWORD size = 0;
  ok = ok && FreeImage_AcquireMemory(memory, &data, &size) && size > 0;
  // The acquired pointer belongs to the memory stream, so the bytes must be copied before the
  // stream is closed.
  if (ok) out->assign(reinterpret_cast<const char*>(data), size);
  FreeImage_CloseMemory(memory);
  return ok;
}

bool fit_loaded(FIBITMAP* loaded, int orientation, float box_width, float box_height,
                std::string* out) {
  BitmapHolder source(loaded);
  if (source.get() == nullptr) return false;
  const float w = static_cast<float>(FreeImage_GetWidth(source.get()));
  const float h = static_cast<float>(FreeImage_GetHeight(source.get()));
  if (w <= 0 || h <= 0) return false;
  float new_w = w;
  float new_h = h;
  // An image smaller than the box on both sides keeps its size. Otherwise the relatively longer
  // side takes the box's length: for a 792 × 594 box, 1600 × 900 becomes 792 × 445 and 900 × 1600
  // becomes 334 × 594, fractions dropped.
  if (!(box_width > w && box_height > h)) {
    if (w / h >= box_width / box_height) {
      new_w = box_width;
      new_h = h / w * box_width;
    } else {
      new_w = w / h * box_height;
      new_h = box_height;
    }
  }
  // An extreme ratio must not shrink a side to nothing.
  const int out_w = std::max(1, static_cast<int>(new_w));
  const int out_h = std::max(1, static_cast<int>(new_h));
  BitmapHolder scaled(FreeImage_Rescale(source.get(), out_w, out_h, FILTER_BOX));
  if (scaled.get() == nullptr) return false;
  // The JPEG writer does not take every bit depth, for example 32 bits with alpha, so all images
  // are brought to 24 bits first.
  BitmapHolder rgb(FreeImage_ConvertTo24Bits(scaled.get()));
  if (rgb.get() == nullptr) return false;
  BitmapHolder upright(orient_bitmap(rgb.get(), orientation));
  return upright.get() != nullptr && save_jpeg_to_memory(upright.get(), out);
}

// The decoder's shrink for the display thumbnail: a longer side below 1000
// keeps its size, from 1000 halves, from 2000 quarters, from 3500 an eighth.
int first_denominator(int width, int height) {
  // 3499 / 500 gives 6 and one quarter, 3500 / 500 gives 7 and one eighth; a 4000 × 3000 source
  // thus yields about 500 × 375.
  const int q = std::max(width, height) / 500;
  if (q < 2) return 1;
  if (q <= 3) return 2;
  if (q <= 6) return 4;
  return 8;
}

// The shrink from the display thumbnail to the small one, from the job's
// size rather than the thumbnail's.
int second_denominator(int width, int height) {
  // One short side is enough to choose a milder shrink, so the shorter side decides: a 150 × 3000
  // job gets 1/2, while 4000 × 3000 gets 1/8 and turns its 500 × 375 display thumbnail into about
  // 63 × 47.
  if (width <= 100 || height <= 100) return 1;
  if (width <= 200 || height <= 200) return 2;
  if (width <= 400 || height <= 400) return 4;
  return 8;
}

bool read_file_bytes(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *bytes = std::move(all).str();
  return true;
}

}  // namespace

bool scale_jpeg(std::string_view jpeg, int denominator, int orientation, std::string* out) {
  RgbImage image;
  if (!decode_jpeg_scaled(jpeg, denominator, &image)) return false;
  return encode_jpeg_rgb(orient_pixels(image, orientation), kThumbnailQuality, out);
}

bool fit_jpeg_file(const std::string& source, int orientation, float box_width, float box_height,
                   std::string* out) {
  return fit_loaded(load_image_file(source, image_file_format(source), false), orientation,
                    box_width, box_height, out);
}

bool fit_jpeg_memory(std::string_view source, int orientation, float box_width, float box_height,
                     std::string* out) {
  return fit_loaded(load_image_memory(source, image_memory_format(source), false), orientation,
                    box_width, box_height, out);
}

bool make_cover_jpeg(std::string_view source, int format, int width, int height, int orientation,
                     std::string* jpeg) {
  if (format < 0) format = image_memory_format(source);
  if (format < 0) return false;
  const int longer = std::max(width, height);
  const int denominator = longer <= 1366 ? 1 : longer <= 2560 ? 2 : 4;
  // Width and height serve only to pick the denominator. A JPEG the decoder refuses falls through
  // to FreeImage, as other formats do.
  if (format == kJpegFormat && scale_jpeg(source, denominator, orientation, jpeg)) return true;
  return fit_jpeg_memory(source, orientation, kCoverBoxWidth, kCoverBoxHeight, jpeg);
}

bool make_small_thumbnail(const ThumbJob& job, std::string_view first, std::string* second) {
  // Orientation 1 because the display thumbnail is already upright; passing the job's code would
  // turn it twice.
  return scale_jpeg(first, second_denominator(job.width, job.height), 1, second);
}

bool make_thumbnail_jpegs(const ThumbJob& job, std::string_view source, std::string* first,
                          std::string* second) {
  first->clear();
  second->clear();
  bool made = false;
  if (job.format == kJpegFormat) {
    std::string read;
    // From here source may view the local string read, so it must not be used after this block
    // ends.
    if (source.empty() && read_file_bytes(job.source_path, &read)) source = read;
    made = scale_jpeg(source, first_denominator(job.width, job.height), job.orientation, first);
    // CMYK and other JPEGs the decoder refuses still go through FreeImage.
  }
  if (!made) {
    // This way reads job.source_path even when the caller passed the bytes, so the path must name
    // a readable file for formats other than JPEG.
    made = fit_jpeg_file(job.source_path, job.orientation, kThumbnailBoxWidth, kThumbnailBoxHeight,
                         first);
  }
  if (!made) {
    first->clear();
    return false;
  }
  // A missing small thumbnail does not fail the job; its output is emptied so that no partial
  // bytes remain.
  if (!make_small_thumbnail(job, *first, second)) second->clear();
  return true;
}

}  // namespace gallery
