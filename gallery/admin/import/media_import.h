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

// The key under which the import of the local file `path` stores it: the
// path with the file's modification time and size. False (and *key left
// alone) when the file cannot be examined or is no regular file.
bool local_file_import_key(const std::string& path, std::string* key);

}  // namespace gallery
