// Loads the library's own templates (pages, snippet files, mail text), which
// are compiled into the library and found by their 16-bit id.
#pragma once

#include <cstdint>
#include <string>

#include "platform/resource_table.h"

namespace gallery {

// Sets *out to the bytes of `id` in `table`, exactly as stored (a byte-order
// mark and CR LF line ends stay). An unknown id gives the empty text.
void read_text_source(uint16_t id, const platform::ResourceTable& table, std::string* out);

// read_text_source over the library's own resources. Always returns 0: a
// missing template leaves *out empty and the page builder goes on with it.
int load_template(uint16_t id, std::string* out);

}  // namespace gallery
