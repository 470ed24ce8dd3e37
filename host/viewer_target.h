// The file or folder named on the host's command line: the viewer opens on
// it. A folder opens at its first media file (by name, as the viewer sorts
// them), so that the history keeps the folder.
#pragma once

#include <string>

namespace gallery::host {

// The request target that opens the viewer on `argument` (a file or folder,
// relative to the current folder or absolute): "/viewer.html?path=" and the
// real path, percent-encoded ("/" kept). "" with *error set when the
// argument names neither a regular file nor a folder.
std::string viewer_target(const std::string& argument, std::string* error);

// target with the sign-in parameter put first: the viewer's "path=" takes
// the whole rest of the query.
std::string with_sign_in(const std::string& target, const std::string& token_param);

}  // namespace gallery::host
