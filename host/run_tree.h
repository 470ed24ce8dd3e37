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

// Meant to create the two empty keyed databases when they are missing. The
// database creation tool does not exist yet, so this does nothing and
// returns 0; the library then starts without databases.
int create_missing_databases(const std::string& root);

// The gallery shown at start-up: "private" when data/public/db/gallery.ini
// says [gallery] pub_default=0, else "public".
std::string default_gallery(const std::string& root);

}  // namespace gallery::host
