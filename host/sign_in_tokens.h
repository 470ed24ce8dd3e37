// The one-time sign-in tokens of a run. A token is put into the address the
// host opens (or prints) and is good for one sign-in: redeeming it sets the
// run's session cookie, whose value is never written anywhere else. The road
// between the two pseudo hosts mints a fresh token for the other host.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace gallery::host {

// Thread-safe; one per run.
class SignInTokens {
 public:
  // A fresh token (64 hex digits), good for one redeem; "" when no random
  // bytes can be had.
  std::string mint();
  // True, and the token is spent, when `token` is one not yet redeemed.
  bool redeem(std::string_view token);

 private:
  std::mutex mutex_;
  std::vector<std::string> open_;
};

}  // namespace gallery::host
