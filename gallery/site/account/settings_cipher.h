// The reversible cipher of stored settings (the SMTP password): Blowfish,
// block by block, under the installation's settings key (keys.ini), written
// as lower-case hex. It keeps the password out of plain sight in the
// settings table; the key lives outside the database.
#pragma once

#include <string>

namespace gallery {

// The text zero-padded to whole 8-byte blocks, enciphered and written as
// lower-case hex (16 digits per block); "" for the empty text or when the
// key cannot be had. A text is taken up to its first zero byte.
std::string encipher_setting(std::string text);

// The inverse. Only a whole enciphered form is accepted: lower-case hex
// whose length is a non-zero multiple of 16; anything else gives "". The
// result ends at the first zero byte.
std::string decipher_setting(std::string hex);

}  // namespace gallery
