// Making the installation's gallery databases: whichever of the public and
// the private database is missing below a run tree's root is created from the
// schema, enciphered with the installation's database key. Existing databases
// are never touched. Behind the tool bin/moorview-create-databases.
#pragma once

#include <string>
#include <vector>

namespace gallery {

// What create_missing_databases did.
struct DatabaseCreationReport {
  int result = 0;                    // 0, or the code of the first failure
  std::vector<std::string> created;  // databases made, in order
  std::vector<std::string> kept;     // databases that existed, left as they were
  std::string error;                 // what failed, one line; "" on success
};

// Creates the missing folders of the run tree below root (data/public and
// data/private, each with db, _upload, _data and temp; all of them, and data
// itself, mode 0700, except existing folders this user may not write, which
// are left as they are), then each missing database (mode 0600). A database appears under its name
// only once complete (it is made under a temporary name, then linked into place; a file that
// appeared in the meantime wins). Root must be an existing folder. Results: 0; -1 for a root or
// folder problem or a key that cannot be had; otherwise the engine's code.
DatabaseCreationReport create_missing_databases(const std::string& root,
                                                const std::string& schema_sql);

}  // namespace gallery
