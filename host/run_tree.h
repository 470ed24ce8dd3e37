// The run tree the host works in: <root>/bin (this program and the gallery
// library), <root>/template (theme and language files) and <root>/data (both
// galleries' databases, media, thumbnails and scratch files).
#pragma once

#include <string>

namespace gallery::host {

// The root folder: the parent of the folder that holds this program, from
// /proc/self/exe; "" when it cannot be read.
std::string find_root_folder();

// Creates the missing folders data/{public,private}/{db,_upload,_data,temp}
// below the root (mode 0700). Returns 0, or -1 when one cannot be created.
int create_missing_folders(const std::string& root);

// Creates the two empty keyed databases when they are missing, with the
// creation tool beside the host (bin/moorview-create-databases). 0, or -1
// when the tool fails.
int create_missing_databases(const std::string& root);

// The gallery shown at start-up: "private" when data/public/db/gallery.ini
// says [gallery] pub_default=0, else "public".
std::string default_gallery(const std::string& root);

}  // namespace gallery::host
