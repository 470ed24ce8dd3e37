// Settings files in the INI form of the Windows profile-file functions:
// "[section]" lines followed by "key=value" lines. Section and key names
// compare without regard to ASCII letter case; blanks around names and
// values are ignored; lines starting with ";" or "#" are comments. The
// first of repeated sections or keys is the one read and written. Files
// may use LF or CR LF line ends and may lack the final line end.
#pragma once

#include <string>
#include <string_view>

namespace gallery::platform {

enum class IniResult {
  kIniOk = 0,
  kIniBadArgument = -1,  // empty name, line break in a text, "]" in a section, "=" in a key
  kIniReadFailed = -2,   // the file exists but cannot be read
  kIniWriteFailed = -3,  // the new file cannot be written or put in place
};

// The value of key in [section]; one pair of enclosing quotes (" or ') is
// removed. default_value when the file, the section or the key is missing.
std::string read_ini_string(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view default_value);

// The value of key read as a decimal integer: blanks, an optional sign and
// the leading digits (a value without digits is 0; beyond the int range it
// is clamped). default_value when the key is missing or its value is empty.
int read_ini_int(const std::string& path, std::string_view section, std::string_view key,
                 int default_value);

// Sets key=value in [section], creating the file, the section and the key
// as needed and keeping every other line as it was. The file is replaced
// in one step (a temporary file beside it, then a rename), so a reader sees
// either the old or the new text. The folder must exist. Returns an
// IniResult.
[[nodiscard]] IniResult write_ini_string(const std::string& path, std::string_view section,
                                         std::string_view key, std::string_view value);

}  // namespace gallery::platform
