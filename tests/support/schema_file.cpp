/*
 * Reads the schema in binary mode, so its bytes reach the caller unchanged.
 */
#include "support/schema_file.h"

#include <fstream>
#include <sstream>

namespace gallery_test {

std::string read_gallery_schema() {
  std::ifstream in(TEST_SOURCE_DIR "/../tools/schema.sql", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace gallery_test
