// The installation's database schema as the tests and test tools read it:
// tools/schema.sql of the source tree.
#pragma once

#include <string>

namespace gallery_test {

// The schema file's text ("" when it cannot be read).
std::string read_gallery_schema();

}  // namespace gallery_test
