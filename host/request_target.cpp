#include "request_target.h"

namespace gallery::host {

std::string escape_target_query(std::string_view target) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, q + 1));
  for (char c : target.substr(q + 1)) {
    if (c == '%') {
      out += "%25";
    } else if (c == '?') {
      out += "%3F";
    } else {
      out += c;
    }
  }
  return out;
}

std::string restore_target_query(std::string_view target) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, q + 1));
  std::string_view query = target.substr(q + 1);
  for (size_t i = 0; i < query.size(); ++i) {
    std::string_view next = query.substr(i, 3);
    if (next == "%25") {
      out += '%';
      i += 2;
    } else if (next == "%3F") {
      out += '?';
      i += 2;
    } else {
      out += query[i];
    }
  }
  return out;
}

std::string escape_request_line(std::string_view line) {
  size_t first = line.find(' ');
  if (first == std::string_view::npos) return std::string(line);
  size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::string(line);
  return std::string(line.substr(0, first + 1)) +
         escape_target_query(line.substr(first + 1, second - first - 1)) +
         std::string(line.substr(second));
}

}  // namespace gallery::host
