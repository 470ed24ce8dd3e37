// The controller of the media actions of the administration: the import of
// one local or uploaded file into an album, the cover posted from the photo
// edit box, and batch changes of images that must not overlap an import.
// Its lock is the import lock.
#pragma once

#include <mutex>
#include <string>

#include "base/page_request.h"

namespace gallery {

// Threads: requests that hold the request mutex; an import lets go of it
// while it writes a public file, and the import lock keeps batch changes
// out meanwhile.
class MediaActions {
 public:
  // Held around the duplicate check with the insert, and image changes that
  // race with imports.
  std::recursive_mutex import_lock;

  // Imports one file into album "category=" of the shown gallery and replies
  // with a JSON object ("stat" "ok" with the new image, or "error" with a
  // message and the file). The file is the request's file path (a file
  // uploaded through the browser), else the rest of the body after "file=",
  // else the URL-decoded rest of the query after "file=", else
  // `dialog_path` (the viewer's add-to dialog). An upload of a folder
  // import ("batch=" and "seq=" before "file=") adds its row after the
  // files chosen before it (import_order.h). Returns 0.
  int import_local_file(PageRequest request, PageReply* reply,
                        const std::string& dialog_path = std::string());

  // Stores the cover posted as a PNG data URL for image "id=" (a video's
  // when "mp4=1"). Replies "error", "ok" (video) or the cover URL (image).
  // Returns 1 without a reply for a body shorter than the data URL's prefix.
  int save_cover_image(PageRequest request, PageReply* reply);

  // ImageDb::update_images under the import lock, and its result.
  [[nodiscard]] int update_images_locked(const std::string& action, const std::string& ids,
                                         const std::string& value);
};

MediaActions& media_actions();

}  // namespace gallery
