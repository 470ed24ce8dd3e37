// The whole content of a file, for tests that check what was written.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace gallery_test {

// The file's bytes; "" when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace gallery_test
