// ASCII-only text helpers for protocol and file-format text (INI keys, HTTP
// header values, locale names): case folding and blank trimming that never
// depend on the process locale.
#pragma once

#include <string_view>

namespace gallery::platform {

// 'A'..'Z' to 'a'..'z'; every other byte unchanged.
inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A space or a tab: the blanks of a header value or an INI line.
inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// The text without leading and trailing spaces and tabs.
inline std::string_view trim_spaces_and_tabs(std::string_view text) {
  while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space_or_tab(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace gallery::platform
