/*
 * Every caller of media_actions() gets the same controller, built on first use, so batch image
 * changes and imports through it contend for one lock.
 */
#include "admin/import/media_actions.h"

#include "core/services.h"
#include "storage/image_db.h"

namespace gallery {

int MediaActions::update_images_locked(const std::string& action, const std::string& ids,
                                       const std::string& value) {
  std::lock_guard<std::recursive_mutex> hold(import_lock);
  return image_db().update_images(action, ids, value);
}

MediaActions& media_actions() {
  static MediaActions actions;
  return actions;
}

}  // namespace gallery
