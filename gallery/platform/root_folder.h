// Where the gallery's files live: the root folder (the parent of the host
// program's folder, holding bin/, template/ and data/) and the per-user folder
// (log file, read-only database copies, installation keys).
#pragma once

#include <string>

namespace gallery::platform {

// The root folder as a UTF-8 path without a trailing "/"; "" when the
// executable's path cannot be read.
std::string root_folder();

// ${XDG_DATA_HOME:-$HOME/.local/share}/moorview, created with mode 0700 when
// missing; "" when it can be neither named nor created.
std::string per_user_folder();

// The file `name` in the folder of the binary that holds this code (the
// gallery library, or a program it is linked into), its links resolved;
// "" when that folder cannot be found. The library's helper programs and
// libraries lie there.
std::string beside_own_binary(const std::string& name);

// Test seam: points both folders at a test's own tree for this process.
// An empty text returns that folder to its normal value.
void set_folders_for_tests(const std::string& root, const std::string& per_user);

}  // namespace gallery::platform
