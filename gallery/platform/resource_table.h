// The files of gallery/resources/, compiled into the library byte for byte
// (byte-order marks and CR LF line ends included) and found by their id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gallery::platform {

struct EmbeddedResource {
  uint16_t id;
  const char* name;
  const unsigned char* data;
  size_t size;

  std::string_view bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

struct ResourceTable {
  const EmbeddedResource* rows;
  size_t count;
};

// The library's own resources.
extern const ResourceTable kGalleryResources;

// The resource with that id, or nullptr.
const EmbeddedResource* find_resource(uint16_t id, const ResourceTable& table = kGalleryResources);

}  // namespace gallery::platform
