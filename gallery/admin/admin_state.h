// The controller state that the administration pages and the web service
// share between requests. Requests are serialised by the library's request
// lock; the counter is atomic all the same, since it names page rows.
#pragma once

#include <atomic>
#include <string>

namespace gallery {

// Threads: only requests that hold the request mutex (base/request_lock.h) call it.
class AdminPages {
 public:
  // Raised by one for each folder row a page hands out ("trid" + value).
  std::atomic<int> row_counter{1000};
  // The album ids ("3,7,") of the last album look-up of the batch manager
  // that was answered; emptied whenever the batch manager is shown or posted.
  std::string last_associated_albums;

  // The index page keeps the listing it showed last; an administration
  // request that changed the gallery's content asks for it to be dropped,
  // and the request's dispatcher drops it once the handler is done.
  void request_index_reset() { index_reset_requested_ = true; }
  // True once after request_index_reset().
  bool take_index_reset() {
    const bool requested = index_reset_requested_;
    index_reset_requested_ = false;
    return requested;
  }

 private:
  bool index_reset_requested_ = false;
};

AdminPages& admin_pages();

}  // namespace gallery
