// UTF-8 to wchar_t text for the one wide argument of the library's POST
// entry (wchar_t is UTF-32 on Linux).
#pragma once

#include <string>
#include <string_view>

namespace gallery::host {

// Decodes UTF-8 into UTF-32 code points. Returns false (and leaves *out
// unspecified) on any invalid sequence: stray or missing continuation bytes,
// overlong forms, surrogates, values above U+10FFFF.
bool utf8_to_wide(std::string_view text, std::wstring* out);

// The text with every byte that does not belong to a valid UTF-8 sequence
// replaced by "_", so that it always converts.
std::string valid_utf8(std::string_view text);

}  // namespace gallery::host
