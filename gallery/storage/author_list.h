// The author list of the advanced search (SearchCriteria::authors): the
// chosen author names joined with ",", a "," or "\" inside a name written
// with a "\" before it, so that a name holding a comma ("Smith, Ann") stays
// one name from the form to the SQL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gallery {

// The names joined as above; empty names are left out.
std::string join_author_names(const std::vector<std::string>& names);

// The names of a joined list, in order; empty parts are dropped. A "\" at
// the very end stands for itself.
std::vector<std::string> split_author_names(std::string_view list);

}  // namespace gallery
