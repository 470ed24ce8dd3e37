// The header banner of the private-access pages: the snippet "pagebanner"
// with the gallery's title, escaped like every stored text.
#pragma once

#include <string>

namespace gallery {

std::string page_banner();

}  // namespace gallery
