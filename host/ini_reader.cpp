/*
 * Finds one value per call by scanning the INI text line by line up to the first match; nothing is
 * cached, so each file lookup reads the whole file again.
 */
#include "ini_reader.h"

#include <fstream>
#include <sstream>

namespace gallery::host {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Lines are split at LF, so a CR LF file leaves its CR here.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string ini_value(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view fallback) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool in_section = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // On a last line without LF, npos + 1 would wrap to 0 and the loop would never end.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // A header without "]" also ends the current section, so the keys below it are skipped.
      in_section = close != std::string_view::npos &&
                   equal_ignoring_case(trim(line.substr(1, close - 1)), section);
      continue;
    }
    if (!in_section) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The first match wins, even over a repeated section; "a = b=c" gives "b=c", and "a=" gives an
    // empty string, not the fallback.
    if (equal_ignoring_case(trim(line.substr(0, eq)), key))
      return std::string(trim(line.substr(eq + 1)));
  }
  return std::string(fallback);
}

std::string ini_file_value(const std::string& path, std::string_view section, std::string_view key,
                           std::string_view fallback) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string(fallback);
  std::ostringstream text;
  text << in.rdbuf();
  return ini_value(text.str(), section, key, fallback);
}

}  // namespace gallery::host
