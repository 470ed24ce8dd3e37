/*
 * Both functions build a changed copy of request text for the HTTP parser and keep no state.
 */
#include "request_target.h"

#include "base/string_util.h"

namespace gallery::host {

std::string parser_target(std::string_view target) {
  std::string out(target);
  size_t q = out.find('?');
  if (q == std::string::npos) return out;
  // Starting past the first "?" keeps it as the query mark: "/a?b=./c?/d" becomes "/a?b=./c&/d".
  for (size_t i = q + 1; i < out.size(); ++i)
    if (out[i] == '?') out[i] = '&';
  return out;
}

std::string parser_header(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  // The one header cpp-httplib leaves undecoded (never in a request).
  if (equal_ignoring_case(line.substr(0, colon), "Location")) return std::string(line);
  std::string out(line.substr(0, colon + 1));
  for (char c : line.substr(colon + 1)) {
    if (c == '%') {
      out += "%25";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace gallery::host
