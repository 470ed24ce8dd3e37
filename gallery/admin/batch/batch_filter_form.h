// The filter form of the batch manager's global mode: which filters are
// shown and ticked, the predefined filter chosen, the albums and tags
// pre-selected and the search words, as the current filter holds them.
#pragma once

#include <string>
#include <vector>

#include "admin/batch/batch_manager_state.h"
#include "storage/records.h"

namespace gallery {

// Settles the predefined filter and the text search of the state's filter
// (from filter= and the stored form) and fills the form's markers and
// placeholders in *page (template 1030). Returns 0.
int render_batch_filter_form(BatchManagerState* state, std::string filter_value, std::string* page);

// The pre-selected items of a tag selector: for each tag id of `ids` (a comma
// list, items maybe framed by "~") that names a tag of `tags`, in order,
// {"name":"<name>","id":"~~<id>~~"} with the quotes written as &quot; for an
// attribute value, the name escaped for it too; joined with ",".
std::string tag_selector_items(const std::string& ids, const std::vector<TagRecord>& tags);

}  // namespace gallery
