// Decimal numbers in text, read and written in the C locale's form whatever
// locale the host process chose. Every parser of ids, counts, positions and
// stored numbers in the library goes through these.
#pragma once

#include <locale.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace gallery {

// A blank is a space or a tab.
bool is_blank(char c);
std::string_view trim_blanks(std::string_view text);

// A run of ASCII digits only, whose value lies in [0, max]; signs, blanks,
// exponents and overflow are refused. *value is set only on success.
[[nodiscard]] bool parse_decimal(std::string_view text, int64_t max, int64_t* value);

// A whole text that is one integer, with a sign allowed and blanks around.
bool parse_whole_int64(std::string_view text, int64_t* value);

// A whole text that is one finite decimal number, with blanks around.
[[nodiscard]] bool parse_whole_double(std::string_view text, double* value);

// The leading integer of a text as atoll reads it (blanks, a sign, digits),
// clamped to the 64-bit range; 0 when there is none.
int64_t leading_int64(std::string_view text);

// The same, clamped to the int range.
int leading_int(std::string_view text);

// The leading number of a text as atof reads it in the C locale; 0 when there
// is none or it is not finite.
double leading_double(std::string_view text);

// The shortest decimal form of an integer.
std::string to_decimal(int64_t value);

// The process's one C locale object, for the formatting calls that take one.
locale_t c_locale();

}  // namespace gallery
