// Opens the gallery in the user's browser without putting the sign-in token
// into any process's arguments: the address goes into a page readable by the
// user alone (mode 0600, in the per-user folder) that forwards the browser,
// and xdg-open (started directly, no shell) is given that file's path.
#pragma once

#include <string>

namespace gallery::host {

// The forwarding page's path for this process: <folder>/sign-in-<pid>.html.
std::string sign_in_page_path(const std::string& per_user_folder);

// Writes the page that forwards to `url` at `path`, readable by the owner
// alone. Returns 0 or an errno value.
[[nodiscard]] int write_sign_in_page(const std::string& path, const std::string& url);

// Starts xdg-open for the local file `path` and reaps it in the background.
// Returns 0, or the posix_spawn error number.
int open_in_browser(const std::string& path);

}  // namespace gallery::host
