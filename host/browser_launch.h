// Opens a URL in the user's browser with xdg-open, started directly
// (posix_spawn, no shell) so the URL is one argument and never parsed.
#pragma once

#include <string>

namespace gallery::host {

// Starts xdg-open for `url` and reaps it in the background. Returns 0, or
// the posix_spawn error number.
int open_in_browser(const std::string& url);

}  // namespace gallery::host
