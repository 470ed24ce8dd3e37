// The picture page controller ("/picture.html", GET and POST alike): the
// small actions the page's script sends while the visitor browses (detail
// text, favorites, caddie, album representative, the metadata switch, the
// whole viewer list, the media player), and otherwise the page itself.
#pragma once

#include <atomic>

#include "base/page_request.h"
#include "site/picture/picture_viewer.h"

namespace gallery {

// Threads: only requests that hold the request mutex (base/request_lock.h) call it.
class PicturePage {
 public:
  // Answers the request by its act= (read from the query only, never from a
  // POST body); always 0. While the metadata mode is on, the details carry
  // the EXIF text of the stored file.
  int handle_picture_request(PageRequest request, PageReply* reply);

  // "metadata" while the details carry the EXIF text, else "nometa". Shared
  // by both galleries for the whole process.
  const char* metadata_mode() const { return metadata_.load() ? "metadata" : "nometa"; }

 private:
  // One flag, so that a switch and a concurrent detail reply never see a
  // half-written mode.
  std::atomic<bool> metadata_{false};
};

PicturePage& picture_page();

}  // namespace gallery
