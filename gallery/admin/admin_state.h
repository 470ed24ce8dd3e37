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
  // or to be checked against the content (kept only where the request's
  // writes were followed in place and left the images shown as they were),
  // and the request's dispatcher does so once the handler is done.
  enum class IndexRequest { kNone, kRecheck, kReset };
  void request_index_reset() { index_request_ = IndexRequest::kReset; }
  void request_index_recheck() {
    if (index_request_ == IndexRequest::kNone) index_request_ = IndexRequest::kRecheck;
  }
  // What was asked since the last call (the strongest of it).
  IndexRequest take_index_request() {
    const IndexRequest requested = index_request_;
    index_request_ = IndexRequest::kNone;
    return requested;
  }

 private:
  IndexRequest index_request_ = IndexRequest::kNone;
};

AdminPages& admin_pages();

}  // namespace gallery
