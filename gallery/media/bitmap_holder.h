// The owner of one decoded FreeImage bitmap: it unloads the bitmap when the
// scope ends, so that every early return of a decode or scale step frees
// what it made. Header-only, because the media worker, which links no
// gallery layer, holds bitmaps too.
#pragma once

#include <FreeImage.h>

namespace gallery {

// Owns a bitmap (or null) until the end of its scope or until release().
class BitmapHolder {
 public:
  explicit BitmapHolder(FIBITMAP* image) : image_(image) {}
  ~BitmapHolder() {
    if (image_ != nullptr) FreeImage_Unload(image_);
  }
  BitmapHolder(const BitmapHolder&) = delete;
  BitmapHolder& operator=(const BitmapHolder&) = delete;

  FIBITMAP* get() const { return image_; }

  // Hands the bitmap to the caller, who then unloads it.
  FIBITMAP* release() {
    FIBITMAP* image = image_;
    image_ = nullptr;
    return image;
  }

 private:
  FIBITMAP* image_;
};

}  // namespace gallery
