// Hostile media files, as a camera card or a download folder may hold them:
// a JPEG whose EXIF directory overruns its segment, images whose headers
// claim billions of pixels, headers without pixels, and audio files that
// are no audio. Shared by the worker's own tests and the host's tests.
#pragma once

#include <turbojpeg.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gallery_test {

// A real 16 × 16 JPEG.
inline std::string small_jpeg() {
  std::vector<unsigned char> pixels(16 * 16 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(encoder, pixels.data(), 16, 0, 16, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90, 0);
  std::string bytes(reinterpret_cast<char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(encoder);
  return bytes;
}

inline void put_big16(std::string* bytes, size_t at, uint32_t value) {
  (*bytes)[at] = static_cast<char>(value >> 8);
  (*bytes)[at + 1] = static_cast<char>(value);
}

inline std::string little(uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

inline std::string big32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The JPEG with an APP1 EXIF segment whose first directory claims 65,535
// entries; its first is an ASCII tag (Make) of count 0xFFFFFFF0 at offset
// 0x7FFFFFF0. The segment itself holds only a few of them.
inline std::string exif_bomb_jpeg() {
  std::string exif("Exif\0\0II*\0", 10);
  exif += little(8, 4);       // first directory right after the header
  exif += little(0xFFFF, 2);  // entries claimed
  exif += little(0x010F, 2);  // Make
  exif += little(2, 2);       // ASCII
  exif += little(0xFFFFFFF0u, 4);
  exif += little(0x7FFFFFF0u, 4);
  for (uint64_t i = 0; i < 4; ++i) {  // a few more entries of the same kind
    exif += little(0x0110 + i, 2);
    exif += little(2, 2);
    exif += little(0xFFFFFFF0u, 4);
    exif += little(0x7FFFFFF0u, 4);
  }
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>((exif.size() + 2) >> 8);
  segment += static_cast<char>((exif.size() + 2) & 0xFF);
  std::string jpeg = small_jpeg();
  jpeg.insert(2, segment + exif);
  return jpeg;
}

// A real JPEG whose frame header is changed to claim width × height.
inline std::string jpeg_claiming(uint32_t width, uint32_t height) {
  std::string jpeg = small_jpeg();
  const size_t frame = jpeg.find("\xFF\xC0");
  if (frame != std::string::npos) {
    put_big16(&jpeg, frame + 5, height);
    put_big16(&jpeg, frame + 7, width);
  }
  return jpeg;
}

// 29 bytes: a GIF of 65535 × 65535 (screen and image) with one tiny block.
inline std::string gif_claiming_65535() {
  std::string gif = "GIF89a";
  gif += little(65535, 2) + little(65535, 2) + std::string(3, '\0');
  gif += "\x2C" + little(0, 2) + little(0, 2) + little(65535, 2) + little(65535, 2);
  gif += std::string(1, '\0');
  gif += std::string("\x02\x02\x44\x01\x00\x3B", 6);
  return gif;
}

// 30 bytes: a GIF of 14000 × 14000 whose image has three bytes of data.
inline std::string gif_claiming_14000() {
  std::string gif = "GIF89a";
  gif += little(14000, 2) + little(14000, 2) + std::string(3, '\0');
  gif += "\x2C" + little(0, 2) + little(0, 2) + little(14000, 2) + little(14000, 2);
  gif += std::string(1, '\0');
  gif += std::string("\x02\x03\x44\x01\x02\x00\x3B", 7);
  return gif;
}

// A BMP information header of width × height at 24 bits, and no pixels.
inline std::string bmp_header_only(uint32_t width, uint32_t height) {
  std::string bmp = "BM" + little(54, 4) + little(0, 4) + little(54, 4);
  bmp += little(40, 4) + little(width, 4) + little(height, 4) + little(1, 2) + little(24, 2);
  bmp +=
      little(0, 4) + little(0, 4) + little(2835, 4) + little(2835, 4) + little(0, 4) + little(0, 4);
  return bmp;
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  return big32(static_cast<uint32_t>(data.size())) + body + big32(crc);
}

// A PNG signature, header chunk of width × height (8-bit RGB) and end chunk:
// no image data.
inline std::string png_header_only(uint32_t width, uint32_t height) {
  std::string header = big32(width) + big32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", header) + png_chunk("IEND", "");
}

// Bytes that are no media of any kind.
inline std::string garbage_bytes() {
  std::string bytes = "This is not an MPEG audio stream, only text with a .mp3 name.\n";
  for (int i = 0; i < 64; ++i) bytes += static_cast<char>('a' + i % 26);
  return bytes;
}

}  // namespace gallery_test
