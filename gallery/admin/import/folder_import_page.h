// The two pages that bring media files in: the folder import (folders as
// albums, chosen in the folder browser, imported file by file with their
// progress) and the add-photos page (files chosen in the browser, uploaded
// one by one).
#pragma once

#include <string>

#include "base/page_request.h"

namespace gallery {

// `page=folder`: with `browse=`, one level of the folder browser (JSON);
// with a non-empty `folder=`, the table row of that folder (JSON); else the
// folder import page into *page, frame not included. Returns true when
// *reply was written.
bool folder_import_request(const PageRequest& request, std::string* page, PageReply* reply);

// The table row of a newly chosen folder, numbered `row` ("trid1001"); for a
// folder imported before, the row of its album ("trid" and the album id).
std::string new_folder_row(const std::string& folder, int row);

// `page=photos_add` (album `album=` preselected), frame not included.
// Returns 0.
int render_add_photos_page(const PageRequest& request, std::string* page);

}  // namespace gallery
