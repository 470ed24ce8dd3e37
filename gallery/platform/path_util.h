// Path text helpers: UTF-8 paths with "/" separators, the one way the code
// base glues a folder and a relative path together, and the splitter used
// wherever a file path is taken apart into folder, name and extension.
#pragma once

#include <string>
#include <string_view>

namespace gallery::platform {

// a + "/" + b with exactly one "/" at the seam. b is always appended, even
// when it begins with "/" (callers write their relative parts as
// "/data/public/db", the way the folder literals read). An empty a gives b,
// an empty b gives a. Slashes away from the seam are left as they are.
std::string join_path(std::string_view a, std::string_view b);

// The parts of a path. There is no drive on Linux.
struct PathParts {
  std::string directory;  // up to and including the last "/"; "" when none
  std::string name;       // the last component without its extension
  std::string extension;  // from the last "." of the last component, dot included; "" when none
};

// Splits like the C runtime's path splitter: the extension starts at the last
// "." of the last component, so ".profile" has an empty name and the
// extension ".profile", "a.tar.gz" has the name "a.tar" and "a." the
// extension ".". Only "/" separates; "\" is an ordinary character here.
PathParts split_path(std::string_view path);

}  // namespace gallery::platform
