#include "core/gallery_state.h"

#include <string.h>

#include "core/file_cipher.h"

namespace gallery {

void GalleryState::set_gallery_and_user(const std::string& name, const std::string& new_user) {
  gallery = name;
  user = new_user;
}

void GalleryState::forget_file_key() {
  if (!file_key.empty()) explicit_bzero(file_key.data(), file_key.size());
  file_key.clear();
  file_key.shrink_to_fit();
  file_cipher().wipe_file_cipher();
}

GalleryState& gallery_state() {
  static GalleryState state;
  return state;
}

}  // namespace gallery
