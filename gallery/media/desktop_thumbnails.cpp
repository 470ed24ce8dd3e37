/*
 * Finds a video's ready-made thumbnail in a cache folder and turns it into JPEG bytes. The video's
 * path becomes a file URI, whose MD5 names the PNG to look for in each size folder. A PNG counts
 * only if the modification time stored in it equals the video's. The pixels then pass as a
 * top-down 32-bit ProviderBitmap from the lookup to the encoder. FreeImage bitmaps sit in holders,
 * so early returns free them.
 */
#include "media/desktop_thumbnails.h"

#include <FreeImage.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "media/bitmap_holder.h"

namespace gallery {
namespace {

std::string md5_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest gives an empty name, so the lookup then asks for ".png".
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

std::string desktop_thumbnail_folder() {
  const char* cache = getenv("XDG_CACHE_HOME");
  // An empty or relative XDG_CACHE_HOME is passed over in favour of HOME.
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/thumbnails";
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] != '/') return "";
  return std::string(home) + "/.cache/thumbnails";
}

namespace {

// The thumbnail when its Thumb::MTime names `mtime`; null otherwise.
FIBITMAP* load_fresh_thumbnail(const std::string& file, const std::string& mtime) {
  if (FreeImage_GetFileType(file.c_str(), 0) != FIF_PNG) return nullptr;
  BitmapHolder image(FreeImage_Load(FIF_PNG, file.c_str(), 0));
  if (image.get() == nullptr) return nullptr;
  FITAG* tag = nullptr;
  // The tag belongs to the bitmap, so its text is copied before the holder can unload it.
  if (!FreeImage_GetMetadata(FIMD_COMMENTS, image.get(), "Thumb::MTime", &tag) || tag == nullptr ||
      FreeImage_GetTagType(tag) != FIDT_ASCII) {
    return nullptr;
  }
  const char* value = static_cast<const char*>(FreeImage_GetTagValue(tag));
  const size_t length = FreeImage_GetTagLength(tag);
  if (value == nullptr) return nullptr;
  // The tag length bounds the scan, and a trailing null is dropped because it would spoil the
  // comparison.
  std::string text(value, strnlen(value, length));
  return text == mtime ? image.release() : nullptr;
}

}  // namespace

std::string thumbnail_cache_uri(const std::string& path) {
  std::error_code error;
  const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
  static const char kKept[] = "-._~!$&'()*+,;=:@/";
  std::string uri = "file://";
  for (const char byte : error ? path : absolute) {
    // Unsigned, so that a byte such as 0xC3 prints as %C3 instead of a sign-extended number.
    const unsigned char c = static_cast<unsigned char>(byte);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // strchr also matches the terminating null of kKept, hence the separate test for 0.
    if (alnum || (c != 0 && strchr(kKept, c) != nullptr)) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

int32_t get_cached_thumbnail(const std::string& video, int size, const std::string& folder,
                             ProviderBitmap* out) {
  struct stat status;
  if (size <= 0 || folder.empty() || stat(video.c_str(), &status) != 0) {
    return kThumbnailProviderFailed;
  }
  const std::string name = md5_hex(thumbnail_cache_uri(video)) + ".png";
  // Whole seconds in decimal, compared as text with the stored tag.
  const std::string mtime = std::to_string(static_cast<long long>(status.st_mtime));
  // Largest first; a level that is missing, stale or fails to convert gives way to the next.
  for (const char* level : {"x-large", "large", "normal"}) {
    BitmapHolder found(load_fresh_thumbnail(folder + "/" + level + "/" + name, mtime));
    if (found.get() == nullptr) continue;
    int w = static_cast<int>(FreeImage_GetWidth(found.get()));
    int h = static_cast<int>(FreeImage_GetHeight(found.get()));
    if (w <= 0 || h <= 0) continue;
    if (w > size || h > size) {
      // The longer side sets the scale: 512 x 288 with size 200 gives 0.390625, so 200 x 112 after
      // truncation. A side that would fall below 1 stays 1.
      const double scale = static_cast<double>(size) / (w > h ? w : h);
      w = w * scale < 1 ? 1 : static_cast<int>(w * scale);
      h = h * scale < 1 ? 1 : static_cast<int>(h * scale);
    }
    BitmapHolder scaled(FreeImage_Rescale(found.get(), w, h, FILTER_BOX));
    if (scaled.get() == nullptr) continue;
    BitmapHolder bgra(FreeImage_ConvertTo32Bits(scaled.get()));
    if (bgra.get() == nullptr) continue;
    out->width = w;
    out->height = h;
    out->stride = w * 4;
    out->bits.assign(static_cast<size_t>(out->stride) * static_cast<size_t>(h), 0);
    // FreeImage keeps rows bottom-up; the final TRUE writes the top row first, as ProviderBitmap
    // expects.
    FreeImage_ConvertToRawBits(out->bits.data(), bgra.get(), out->stride, 32, FI_RGBA_RED_MASK,
                               FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, TRUE);
    return 0;
  }
  return kThumbnailProviderFailed;
}

int save_bitmap_as_jpeg(const ProviderBitmap& bitmap, std::string* jpeg) {
  // The conversion below reads stride * height bytes through a bare pointer, so the buffer must
  // really hold them.
  if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.stride < bitmap.width * 4 ||
      bitmap.bits.size() <
          static_cast<size_t>(bitmap.stride) * static_cast<size_t>(bitmap.height)) {
    return 1;
  }
  BitmapHolder image(FreeImage_ConvertFromRawBits(
      const_cast<BYTE*>(bitmap.bits.data()), bitmap.width, bitmap.height, bitmap.stride, 32,
      FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, TRUE));
  if (image.get() == nullptr) return 1;
  // The JPEG is saved from 24 bits, which drops the alpha channel.
  BitmapHolder rgb(FreeImage_ConvertTo24Bits(image.get()));
  if (rgb.get() == nullptr) return 1;
  FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
  if (memory == nullptr) return 1;
  BYTE* data = nullptr;
  DWORD length = 0;
  const bool ok = FreeImage_SaveToMemory(FIF_JPEG, rgb.get(), memory, JPEG_DEFAULT) &&
                  FreeImage_AcquireMemory(memory, &data, &length) && length > 0;
  // The acquired bytes belong to the memory stream, so they are copied before it is closed.
  if (ok) jpeg->assign(reinterpret_cast<const char*>(data), length);
  FreeImage_CloseMemory(memory);
  return ok ? 0 : 1;
}

int save_mp4_thumbnail(int size, const std::string& video, const std::string& folder,
                       std::string* jpeg) {
  ProviderBitmap bitmap;
  const int32_t rc = get_cached_thumbnail(video, size, folder, &bitmap);
  if (rc != 0) return rc;
  return save_bitmap_as_jpeg(bitmap, jpeg) != 0 ? 1 : 0;
}

}  // namespace gallery
