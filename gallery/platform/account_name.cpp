#include "platform/account_name.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace gallery::platform {

std::string account_name() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
  // Entries from network directories can exceed the hint; grow up to 1 MiB.
  for (;;) {
    struct passwd pw;
    struct passwd* result = nullptr;
    int rc = getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result);
    if (rc == 0) return result && result->pw_name ? std::string(result->pw_name) : std::string();
    if (rc != ERANGE || buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace gallery::platform
