// What the batch manager keeps between requests: the ids handed over by
// another page, the last posted filter form and the filter read from it, and
// the rules by which each batch-manager request updates them.
//
// Requests are serialised by the library's request mutex, so the state has
// no lock of its own. It belongs to the gallery shown: a gallery switch
// empties it, so that ids of one gallery never select images of the other.
#pragma once

#include <string>
#include <vector>

#include "base/page_request.h"
#include "storage/listing_query.h"

namespace gallery {

// Threads: only requests that hold the request mutex (base/request_lock.h) call it.
struct BatchManagerState {
  std::string batch_ids;    // ids handed over through batch= ("" when filtered)
  std::string posted_form;  // the body of the last global-mode POST, as posted
  BatchFilter filter;

  // Back to the state of a new process (every field empty).
  void reset();
};

// The process's one state.
BatchManagerState& batch_manager_state();

// The request's mode= ("global" when empty).
std::string batch_mode(const PageRequest& request);

// Updates the state for one batch-manager request, before the form is read:
// from= starts afresh with batch= as the id list; in global mode a body
// becomes the stored form, and an entry link (filter= caddie, no_album,
// last_import, tag or album, without handed-over ids) empties it.
void update_batch_state(BatchManagerState* state, const PageRequest& request);

// Global mode: reads the range, album and tag fields of the stored form into
// the filter (sub-albums added when the recursive box is ticked), then
// applies tag= or album= of the query.
void fill_batch_filter(BatchManagerState* state, const PageRequest& request);

// The predefined filter of the request: filter=, "last_import" when that is
// empty and no form is stored, the form's choice when its box is ticked.
std::string settle_prefilter(const BatchManagerState& state, const std::string& filter_value);

// Sets the text search of the filter from the stored form: its box and its
// words, decoded and kept as typed.
void settle_search(BatchManagerState* state);

// The ids of the current set joined with ",": the handed-over ids when
// there are any (also stored as the filter's id list), else those the filter
// selects.
std::string batch_set_ids(BatchManagerState* state);

}  // namespace gallery
