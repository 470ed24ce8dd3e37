// The identity of an imported file, the key by which the import refuses the
// same file twice in one album.
#pragma once

#include <cstdint>
#include <string>

namespace gallery {

// The decimal text ("%d") of the murmur3 hash (seed 123456) of the identity
// followed by the decimal modification time and 64-bit size. The identity is
// the file's full path, or for a browser upload its name alone, since the
// host saves every upload in a fresh temporary folder.
std::string import_file_key(const std::string& identity, int64_t mtime, int64_t size);

}  // namespace gallery
