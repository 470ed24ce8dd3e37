/*
 * Both public functions step through the text with one strict decoder and differ in what they do
 * when it returns 0: utf8_to_wide gives up, while valid_utf8 writes "_" and goes on.
 */
#include "wide_text.h"

namespace gallery::host {
namespace {

// Length of the valid sequence at text[i] and its code point; 0 when invalid.
size_t decode_one(std::string_view text, size_t i, char32_t* cp) {
  unsigned char b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t len;
  char32_t value, min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused here, before the loop reads its bytes.
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // min catches overlong forms: C0 AF decodes to 0x2F, below 0x80.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return len;
}

}  // namespace

bool utf8_to_wide(std::string_view text, std::wstring* out) {
  static_assert(sizeof(wchar_t) == 4, "wchar_t holds UTF-32 on this platform");
  out->clear();
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = decode_one(text, i, &cp);
    if (len == 0) return false;
    out->push_back(static_cast<wchar_t>(cp));
    i += len;
  }
  return true;
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  // Each bad byte becomes one byte, so the result is as long as the input.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = decode_one(text, i, &cp);
    if (len == 0) {
      out += '_';
      // Skips one byte, not the length the lead byte announced, so "\xE9.jpg" becomes "_.jpg".
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace gallery::host
