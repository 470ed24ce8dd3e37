/*
 * Decodes JPEG bytes to packed RGB and encodes RGB or planar YUV 4:2:0 frames to JPEG through
 * TurboJPEG. Each call creates its own handle, which TurboHandle destroys on every return path, so
 * no state passes between calls. Both encoders let TurboJPEG allocate the output and hand it to
 * take_output, which copies and frees it.
 */
#include "media/jpeg_codec.h"

#include <turbojpeg.h>

namespace gallery {
namespace {

// One TurboJPEG handle for the scope of a call.
class TurboHandle {
 public:
  explicit TurboHandle(tjhandle handle) : handle_(handle) {}
  ~TurboHandle() {
    if (handle_ != nullptr) tjDestroy(handle_);
  }
  TurboHandle(const TurboHandle&) = delete;
  TurboHandle& operator=(const TurboHandle&) = delete;
  tjhandle get() const { return handle_; }

 private:
  tjhandle handle_;
};

// Moves a buffer that TurboJPEG allocated into *jpeg.
bool take_output(unsigned char* buffer, unsigned long size, std::string* jpeg) {
  // The bytes are copied because a string cannot adopt TurboJPEG's memory, which has to go back
  // through tjFree.
  if (buffer == nullptr) return false;
  jpeg->assign(reinterpret_cast<const char*>(buffer), size);
  tjFree(buffer);
  return size > 0;
}

}  // namespace

bool decode_jpeg_scaled(std::string_view jpeg, int denominator, RgbImage* out) {
  if (jpeg.empty() ||
      (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8)) {
    return false;
  }
  TurboHandle decoder(tjInitDecompress());
  if (decoder.get() == nullptr) return false;
  auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  const unsigned long size = static_cast<unsigned long>(jpeg.size());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(decoder.get(), data, size, &width, &height, &subsampling, &colorspace) !=
          0 ||
      width <= 0 || height <= 0) {
    return false;
  }
  // TurboJPEG does not convert CMYK or YCCK data to RGB, so these files are turned away before the
  // pixel buffer is allocated.
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return false;
  const tjscalingfactor factor{1, denominator};
  RgbImage image;
  // TJSCALED rounds up: a width of 1001 with denominator 8 gives 126, not 125. The buffer must use
  // the same rounding as the decoder.
  image.width = TJSCALED(width, factor);
  image.height = TJSCALED(height, factor);
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  // A pitch of 0 means rows without padding, as RgbImage stores them. A warning, as for data that
  // ends early, still leaves a usable picture and is accepted; *out is set only on success.
  if (tjDecompress2(decoder.get(), data, size, image.pixels.data(), image.width, 0, image.height,
                    TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(decoder.get()) != TJERR_WARNING) {
    return false;
  }
  *out = std::move(image);
  return true;
}

bool encode_jpeg_rgb(const RgbImage& image, int quality, std::string* jpeg) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() !=
          static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3) {
    return false;
  }
  TurboHandle encoder(tjInitCompress());
  if (encoder.get() == nullptr) return false;
  // A null buffer with size 0 makes TurboJPEG allocate the output itself.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (tjCompress2(encoder.get(), image.pixels.data(), image.width, 0, image.height, TJPF_RGB,
                  &buffer, &size, TJSAMP_420, quality, 0) != 0) {
    if (buffer != nullptr) tjFree(buffer);
    return false;
  }
  return take_output(buffer, size, jpeg);
}

bool encode_jpeg_yuv(const uint8_t* frame, int width, int height, int quality, std::string* jpeg) {
  // Each chroma plane has half the width and half the height, so odd sides would not fit the
  // offsets and strides below.
  if (frame == nullptr || width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) {
    return false;
  }
  TurboHandle encoder(tjInitCompress());
  if (encoder.get() == nullptr) return false;
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The planes lie back to back: a 4 × 2 frame has 8 luma bytes, then 2 bytes for each chroma
  // plane, at offsets 0, 8 and 10. The caller must supply width × height × 3 / 2 bytes, as no
  // length is passed.
  const unsigned char* planes[3] = {frame, frame + luma, frame + luma + luma / 4};
  const int strides[3] = {width, width / 2, width / 2};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (tjCompressFromYUVPlanes(encoder.get(), planes, width, strides, height, TJSAMP_420, &buffer,
                              &size, quality, 0) != 0) {
    if (buffer != nullptr) tjFree(buffer);
    return false;
  }
  return take_output(buffer, size, jpeg);
}

}  // namespace gallery
