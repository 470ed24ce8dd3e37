// "/viewer.html": the local-file viewer. It shows the media files of the
// folder of one local file, starting at that file, and keeps the history of
// viewed files in the shown gallery's `_log_viewer` table. The page itself
// comes once; its script then asks for folders as JSON ({"idx", "htm"} and
// the new history entry "his").
#pragma once

#include <string>

#include "base/page_request.h"

namespace gallery {

// GET and POST handler. "his=clear" empties the history (reply " ");
// otherwise the file is the POST's file path, else the rest of the query
// after "path=", else after "fname=". A GET without "his=" and "fname="
// gets the page, everything else the JSON reply. Returns 0.
int render_viewer(PageRequest request, PageReply* reply);

// The item list of the folder of `path` (a local path, "/" separated), the
// position of the path's file in it (0 when it is not listed), and, when it
// is listed, the visit recorded with its history entry; *already_logged
// becomes 1 when the file was in the history before. Returns 0.
int build_folder_items(std::string path, std::string* items, int* already_logged,
                       std::string* history_entry, int* index);

// Fills the page's history panel from the recent visits, its items and the
// marker of the clean item. Returns 0.
int render_history_panel(std::string items, std::string* page);

}  // namespace gallery
