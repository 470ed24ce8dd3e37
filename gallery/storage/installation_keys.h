// The installation's two secrets, kept in keys.ini in the per-user folder
// (mode 0600, section [keys]):
//   database=  the key text of both gallery databases and of every copy made
//              of them; 8 random letters and digits, made the first time a
//              key is asked for and none is stored
//   settings=  the key of the stored settings cipher; the built-in default
//              when none is stored
// A missing file or key is written at the first call. The file must be kept
// with the data folder: databases cannot be read without it.
//
// Each function hands out the key for one use; callers wipe their copy
// (sodium_memzero) when done. Keys are never logged.
#pragma once

#include <string>

namespace gallery {

enum class InstallationKeysResult {
  kKeysOk = 0,
  kKeysNoFolder = -1,     // the per-user folder cannot be named or created
  kKeysReadFailed = -2,   // keys.ini exists but cannot be read
  kKeysWriteFailed = -3,  // a missing key cannot be stored
};

// Length of a database key made by the installation.
inline constexpr int kDatabaseKeyLength = 8;

// The path of keys.ini; "" when there is no per-user folder.
std::string installation_keys_path();

// The database key into *key. An InstallationKeysResult; *key is empty
// unless the result is kKeysOk.
[[nodiscard]] InstallationKeysResult database_key(std::string* key);

// The settings-cipher key into *key, as database_key.
[[nodiscard]] InstallationKeysResult settings_key(std::string* key);

}  // namespace gallery
