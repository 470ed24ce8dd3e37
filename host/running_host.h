// A second start of bin/moorview while one runs on the same port opens a
// fresh sign-in on the running host instead of failing on the busy port (a
// person who closed the browser gets back in, and the sign-in tokens stay
// good for one use each). The running host leaves a control secret and the
// label of its host names in a file only its user can read
// (<per-user folder>/running-<port>, mode 0600); the second start presents
// the secret over loopback and is handed a fresh token.
#pragma once

#include <string>
#include <string_view>

#include "request_guard.h"

namespace gallery::host {

// The path inside the control request and the header that carries the secret.
inline constexpr char kSignInControlPath[] = "/.moorview/sign-in";
inline constexpr char kControlHeader[] = "X-Moorview-Control";

// <folder>/running-<port>.
std::string running_file_path(const std::string& per_user_folder, int port);

// Writes "<pid> <secret> <label>\n" to the running file, readable by the
// owner alone, replacing an older one. Returns 0 or an errno value.
[[nodiscard]] int write_running_file(const std::string& path, std::string_view secret,
                                     std::string_view label);

// True when the running file is this user's and its process is gone.
bool running_file_is_stale(const std::string& path);

// Removes the running file when it is this process's.
void remove_running_file(const std::string& path);

// The secret of the host that runs on `port`, read from its running file,
// and its host names in *names; "" when there is none or its process is gone.
std::string running_host_secret(const std::string& per_user_folder, int port, BrowserNames* names);

// Asks the host on 127.0.0.1 under `names` for a fresh sign-in token with
// its secret. Returns the token, or "" when the host did not give one.
std::string request_sign_in_token(const BrowserNames& names, std::string_view secret);

}  // namespace gallery::host
