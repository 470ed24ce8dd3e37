// A small reader of profile (INI) files: "[section]" lines and "key=value"
// lines, as the gallery's own settings files are written.
#pragma once

#include <string>
#include <string_view>

namespace gallery::host {

// The value of `key` in `section` of the INI text; `fallback` when the
// section or key is absent. Section and key names compare without regard to
// ASCII case; blanks around names and values are dropped; a leading UTF-8
// byte-order mark, CR LF line ends and ";" comment lines are accepted.
std::string ini_value(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view fallback);

// The same for a file; `fallback` when the file cannot be read.
std::string ini_file_value(const std::string& path, std::string_view section, std::string_view key,
                           std::string_view fallback);

}  // namespace gallery::host
