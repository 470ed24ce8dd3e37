/*
 * Decodes before stripping and trimming, so that characters sent as %XX are caught too.
 */
#include "admin/catalog/typed_names.h"

#include "base/string_util.h"
#include "pages/page_helpers.h"

namespace gallery {

std::string typed_name(std::string raw) {
  url_decode_form(&raw, 0);
  strip_name_chars(&raw);
  trim_chars(" ", &raw);
  return raw;
}

}  // namespace gallery
