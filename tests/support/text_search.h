// Counting and cutting in page text, for tests that check markup.
#pragma once

#include <string>

namespace gallery_test {

// How many times `part` occurs in `text`, overlaps included.
inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The text between `open` and the next `close` after `at`, or "".
inline std::string text_between(const std::string& text, size_t at, const std::string& open,
                                const std::string& close) {
  const size_t start = text.find(open, at);
  if (start == std::string::npos) return "";
  const size_t end = text.find(close, start + open.size());
  if (end == std::string::npos) return "";
  return text.substr(start + open.size(), end - start - open.size());
}

}  // namespace gallery_test
