// Names as the user typed them, ready to be stored: album and tag names,
// titles and authors arrive form-encoded; they are stored decoded, without
// the characters a name may not hold, and trimmed of blanks. They are never
// escaped before storing: every page escapes them where it shows them.
#pragma once

#include <string>

namespace gallery {

// Form-decodes `raw`, removes " ' : / \ * | % and trims blanks at both ends.
std::string typed_name(std::string raw);

}  // namespace gallery
