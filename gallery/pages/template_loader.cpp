/*
 * The output is cleared before the lookup, so an id that is not found yields an empty text, never
 * the caller's old one.
 */
#include "pages/template_loader.h"

namespace gallery {

void read_text_source(uint16_t id, const platform::ResourceTable& table, std::string* out) {
  out->clear();
  const platform::EmbeddedResource* resource = platform::find_resource(id, table);
  if (resource) out->assign(resource->bytes());
}

int load_template(uint16_t id, std::string* out) {
  read_text_source(id, platform::kGalleryResources, out);
  return 0;
}

}  // namespace gallery
