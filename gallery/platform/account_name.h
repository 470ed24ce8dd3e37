// The name of the account the process runs as, the user of the public
// gallery.
#pragma once

#include <string>

namespace gallery::platform {

// The login name of the effective user id from the password database; ""
// when it has no entry or the lookup fails.
std::string account_name();

}  // namespace gallery::platform
