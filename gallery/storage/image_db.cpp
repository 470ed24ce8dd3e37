#include "storage/image_db.h"

namespace gallery {

ImageDb::ImageDb() = default;

}  // namespace gallery
