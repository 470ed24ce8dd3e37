// The process-wide state of the gallery being shown: which gallery, who is
// logged in, and the settings and caches of that gallery.
#pragma once

#include <mutex>
#include <string>

namespace gallery {

struct GalleryState {
  std::string gallery;   // "public", "private", or "" before the first switch
  std::string title;
  std::string user;      // "" while nobody is logged in
  std::string file_key;  // the logged-in user's private-file key
  std::string language;
  bool read_only = false;

  std::recursive_mutex lock;  // guards the cached lists (album, result ids, sliders)

  // Records the gallery and its user after a switch.
  void set_gallery_and_user(const std::string& name, const std::string& new_user);
  // Forgets the private-file key: wiped from memory and the cipher reset.
  void forget_file_key();
};

GalleryState& gallery_state();

}  // namespace gallery
