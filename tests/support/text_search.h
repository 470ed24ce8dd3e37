// Counting in page text, for tests that check how often markup appears.
#pragma once

#include <string>

namespace gallery_test {

// How many times `part` occurs in `text`, overlaps included.
inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace gallery_test
