// The batch manager page (page=batch_manager of "/admin.html"), for the GET
// router and the POST handler alike: it updates the batch manager's state
// from the request, fetches the current set and shows it either as a grid of
// selectable thumbnails with the filter and action forms (global mode,
// template 1030) or as one edit block per image (unit mode, template 1120).
#pragma once

#include <string>
#include <vector>

#include "admin/batch/batch_manager_state.h"
#include "base/page_request.h"
#include "storage/records.h"

namespace gallery {

// Builds the page into *page (emptied by the caller), its frame included;
// `info` is markup shown at {$batch_infos}. The caller replies "text/html"
// after resolving the translation marks. A mode= other than "global" and
// "unit" leaves the page empty. Returns 0.
int render_batch_manager_page(BatchManagerState* state, PageRequest request, std::string info,
                              std::string* page);

// The tag selector items of one image: one item per row of the image, in
// row order (see tag_selector_items); "" when it has none.
void format_image_tag_list(std::string* out, std::string image_id, std::vector<ImageTagRow> rows);

}  // namespace gallery
