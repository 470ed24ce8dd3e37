#include "request_target.h"

namespace gallery::host {

std::string parser_target(std::string_view target) {
  std::string out(target);
  size_t q = out.find('?');
  if (q == std::string::npos) return out;
  for (size_t i = q + 1; i < out.size(); ++i)
    if (out[i] == '?') out[i] = '&';
  return out;
}

}  // namespace gallery::host
