/*
 * Searches a table from the front, so the first of rows sharing an id wins.
 */
#include "platform/resource_table.h"

namespace gallery::platform {

const EmbeddedResource* find_resource(uint16_t id, const ResourceTable& table) {
  for (size_t i = 0; i < table.count; ++i) {
    if (table.rows[i].id == id) return &table.rows[i];
  }
  return nullptr;
}

}  // namespace gallery::platform
