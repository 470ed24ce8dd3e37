/*
 * Detects image formats and loads bitmaps through FreeImage, from a path or from bytes in memory.
 * A caller first asks for the format and passes that number to the matching loader; -1 may be
 * passed on unchecked, since the loaders answer it with null. Each call on memory opens its own
 * stream, so detection does not move the position the load starts from.
 */
#include "media/image_probe.h"

#include <FreeImage.h>

namespace gallery {
namespace {

int readable(FREE_IMAGE_FORMAT format) {
  return format != FIF_UNKNOWN && FreeImage_FIFSupportsReading(format) ? format : -1;
}

// A read-only FreeImage stream over bytes the caller keeps.
class MemoryStream {
 public:
  // FreeImage reads the caller's buffer in place, so the bytes must outlive the stream. The
  // const_cast only satisfies the signature.
  explicit MemoryStream(std::string_view bytes)
      : memory_(FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                     static_cast<DWORD>(bytes.size()))) {}
  ~MemoryStream() {
    if (memory_ != nullptr) FreeImage_CloseMemory(memory_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  FIMEMORY* get() const { return memory_; }

 private:
  FIMEMORY* memory_;
};

}  // namespace

int image_file_format(const std::string& path) {
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
  return readable(format);
}

int image_memory_format(std::string_view bytes) {
  // The stream takes a 32-bit length; a larger size would be cut down by the cast in MemoryStream.
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return -1;
  MemoryStream stream(bytes);
  if (stream.get() == nullptr) return -1;
  return readable(FreeImage_GetFileTypeFromMemory(stream.get(), 0));
}

FIBITMAP* load_image_file(const std::string& path, int format, bool header_only) {
  if (format < 0) return nullptr;
  return FreeImage_Load(static_cast<FREE_IMAGE_FORMAT>(format), path.c_str(),
                        header_only ? FIF_LOAD_NOPIXELS : 0);
}

FIBITMAP* load_image_memory(std::string_view bytes, int format, bool header_only) {
  if (format < 0 || bytes.empty() || bytes.size() > 0xFFFFFFFFu) return nullptr;
  MemoryStream stream(bytes);
  if (stream.get() == nullptr) return nullptr;
  return FreeImage_LoadFromMemory(static_cast<FREE_IMAGE_FORMAT>(format), stream.get(),
                                  header_only ? FIF_LOAD_NOPIXELS : 0);
}

bool image_memory_size(std::string_view bytes, int* width, int* height) {
  // Unknown bytes give format -1, which load_image_memory turns into null, leaving *width and
  // *height untouched.
  FIBITMAP* image = load_image_memory(bytes, image_memory_format(bytes), true);
  if (image == nullptr) return false;
  *width = static_cast<int>(FreeImage_GetWidth(image));
  *height = static_cast<int>(FreeImage_GetHeight(image));
  FreeImage_Unload(image);
  return *height > 0;
}

}  // namespace gallery
