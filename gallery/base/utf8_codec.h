// Conversions between UTF-8 text and wide text. On Linux wchar_t is 32 bits,
// so a std::wstring holds one Unicode code point per element. The conversions
// are done here by hand so that they never depend on the process locale.
#pragma once

#include <string>
#include <string_view>

namespace gallery {

// Decodes UTF-8. Every ill-formed sequence (stray continuation bytes, overlong
// forms, surrogates, values above U+10FFFF, truncated sequences) becomes
// U+FFFD, one for each maximal ill-formed subpart, and decoding resumes at the
// first byte that could not belong to it.
std::wstring utf8_to_wide(std::string_view text);

// Encodes code points as UTF-8. Values that are not Unicode scalar values
// (surrogates, negatives, above U+10FFFF) are written as U+FFFD.
std::string wide_to_utf8(std::wstring_view text);

// Encodes code points as UTF-8 into *out; false, with *out unspecified, when
// a value is no Unicode scalar value (for names that must stay exact).
bool wide_to_utf8_exact(std::wstring_view text, std::string* out);

// The narrow form that file-system calls take. Linux file names are UTF-8,
// so this is wide_to_utf8.
std::string wide_to_ansi(std::wstring_view text);

}  // namespace gallery
