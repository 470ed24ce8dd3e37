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

// True when this process cannot write below data/: a database folder or a
// database file of either gallery is not writable (a read-only installation
// or mount). The gallery is then shown from read-only copies in the per-user
// folder, and nothing below data/ may be changed.
bool data_tree_is_read_only(const std::string& root);

// Tightens an existing data tree whatever the umask it was made under: the
// folders of create_missing_folders to 0700, the database files in db/ and
// the backup copies in temp/ (with their -wal, -shm and -journal files) to
// 0600. Returns 0, or -1 when one cannot be changed.
int tighten_data_tree(const std::string& root);

// Removes what killed runs left behind, and only files this program makes:
// "<db>.new.<pid>" (and its -journal) from database creation in data/*/db and
// "gallery.ini.tmp.<pid>.*" beside it, "keys.ini.tmp.<pid>.*", "sign-in-<pid>.html"
// and ".running-<pid>-*" in the per-user folder, each only when process <pid>
// is gone; "running-<port>" files whose process is gone; and the shut-down
// backup's temporary "<db>.tmp" (with its journals) in data/*/temp.
// Returns the number removed.
int remove_leftovers(const std::string& root, const std::string& per_user_folder);

// What create_missing_databases found.
enum class DatabaseSetup : int {
  kDatabasesReady = 0,
  kDatabasesFailed = -1,
  kDatabasesForeignKey = -2,  // databases exist that the installation key does not open
};

// Creates the two empty keyed databases when they are missing, and checks
// that existing ones open with the installation key, with the creation tool
// beside the host (bin/moorview-create-databases). A DatabaseSetup.
[[nodiscard]] DatabaseSetup create_missing_databases(const std::string& root);

// The gallery shown at start-up: "private" when data/public/db/gallery.ini
// says [gallery] pub_default=0, else "public".
std::string default_gallery(const std::string& root);

// The file name of a gallery's database ("pub_moorview.db", "prv_moorview.db").
const char* database_file_name(const std::string& gallery);

}  // namespace gallery::host
