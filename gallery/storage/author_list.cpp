/*
 * Joins author names into one comma-separated string and splits it again, with a backslash
 * protecting commas and backslashes inside a name.
 */
#include "storage/author_list.h"

namespace gallery {

std::string join_author_names(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    if (!list.empty()) list.push_back(',');
    for (char c : name) {
      if (c == ',' || c == '\\') list.push_back('\\');
      list.push_back(c);
    }
  }
  return list;
}

std::vector<std::string> split_author_names(std::string_view list) {
  std::vector<std::string> names;
  std::string name;
  for (size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (c == '\\' && i + 1 < list.size()) {
      // Takes the character after the backslash as it is, so "Smith\, Ann,Lee" gives "Smith, Ann"
      // and "Lee".
      name.push_back(list[++i]);
    } else if (c == ',') {
      if (!name.empty()) names.push_back(std::move(name));
      // A moved-from string has no specified content, so it is emptied before the next name.
      name.clear();
    } else {
      name.push_back(c);
    }
  }
  if (!name.empty()) names.push_back(std::move(name));
  return names;
}

}  // namespace gallery
