#include "sign_in_tokens.h"

#include <sodium.h>

#include "request_guard.h"

namespace gallery::host {

std::string SignInTokens::mint() {
  std::string token = new_session_token();
  if (token.empty()) return token;
  std::lock_guard<std::mutex> lock(mutex_);
  open_.push_back(token);
  return token;
}

bool SignInTokens::redeem(std::string_view token) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Every open token is compared in full, so the time taken tells nothing.
  size_t found = open_.size();
  for (size_t i = 0; i < open_.size(); ++i)
    if (token_matches(token, open_[i])) found = i;
  if (found == open_.size()) return false;
  sodium_memzero(open_[found].data(), open_[found].size());
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(found));
  return true;
}

}  // namespace gallery::host
