/*
 * Decodes UTF-8 by sorting on the lead byte, checking each following byte against a range and
 * folding its low six bits into the code point. Encoding runs the other way through append_utf8,
 * which both encoders share: one puts U+FFFD in place of a bad value and goes on, the other stops
 * and returns false. No state is kept between calls.
 */
#include "base/utf8_codec.h"

#include <cstdint>

namespace gallery {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Tests only for length, so callers must rule out surrogates and values above U+10FFFF first.
// U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
void append_utf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::wstring utf8_to_wide(std::string_view text) {
  std::wstring out;
  // Each pass of the loop consumes at least one byte and adds one element, so this is always room
  // enough.
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte follow the table of
    // well-formed sequences; restricting the second byte is what rejects
    // overlong forms, surrogates and values above U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.push_back(static_cast<wchar_t>(kReplacement));
      ++i;
      continue;
    }
    // Counts the bytes accepted so far, the lead included; on failure it stops at the offending
    // byte.
    size_t used = 1;
    bool ok = true;
    for (; used < length; ++used) {
      if (i + used >= n) {
        ok = false;
        break;
      }
      const unsigned char c = static_cast<unsigned char>(text[i + used]);
      const bool in_range = used == 1 ? (c >= low && c <= high) : is_continuation(c);
      if (!in_range) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(static_cast<wchar_t>(ok ? cp : kReplacement));
    // Skips only the accepted bytes, so the one that broke the sequence is read again as a lead:
    // E2 82 41 gives U+FFFD, then "A".
    i += used;
  }
  return out;
}

std::string wide_to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    // wchar_t is signed on Linux; go through uint32_t so negatives are caught.
    uint32_t cp = static_cast<uint32_t>(w);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    append_utf8(static_cast<char32_t>(cp), &out);
  }
  return out;
}

bool wide_to_utf8_exact(std::wstring_view text, std::string* out) {
  // append_utf8 only adds to the string, so old content has to go first.
  out->clear();
  out->reserve(text.size());
  for (wchar_t w : text) {
    const uint32_t cp = static_cast<uint32_t>(w);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    append_utf8(static_cast<char32_t>(cp), out);
  }
  return true;
}

std::string wide_to_ansi(std::wstring_view text) { return wide_to_utf8(text); }

}  // namespace gallery
