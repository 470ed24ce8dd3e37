// Counting and cutting in page text, for tests that check markup.
#pragma once

#include <string>
#include <vector>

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

// The titles of the letter boxes of a page (the initials of the tags, the
// cells of the places), in the order of the boxes.
inline std::vector<std::string> letter_box_titles(const std::string& html) {
  std::vector<std::string> titles;
  const std::string open = "<h3 class=\"letter-box-title\">";
  for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    const size_t begin = at + open.size();
    titles.push_back(html.substr(begin, html.find("</h3>", begin) - begin));
  }
  return titles;
}

}  // namespace gallery_test
