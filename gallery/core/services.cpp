/*
 * Concurrent first calls still construct each object once; later use is not locked here.
 */
#include "core/services.h"

#include "storage/gallery_db.h"
#include "storage/image_db.h"

namespace gallery {

GalleryDb& gallery_db() {
  static GalleryDb db;
  return db;
}

ImageDb& image_db() {
  static ImageDb db;
  return db;
}

}  // namespace gallery
