// Getters of the storage service objects shared by every request: created on
// first use, released at process exit (function-local statics).
#pragma once

namespace gallery {

class GalleryDb;
class ImageDb;

GalleryDb& gallery_db();
ImageDb& image_db();

}  // namespace gallery
