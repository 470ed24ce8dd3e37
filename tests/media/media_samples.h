// Small media files for the import tests, made in memory: JPEGs of four
// coloured quadrants with chosen EXIF (orientation, GPS with its reference
// tags, camera make), greyscale JPEGs, PNGs; MP3 and MP4 clips are made with
// ffmpeg. And the checks that read thumbnails back.
#pragma once

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/pixel_index.h"

namespace gallery_test {

struct Rgb {
  uint8_t r, g, b;
};

// The quadrants (top left, top right, bottom left, bottom right) that a
// camera stores for each orientation code, so that the picture shows red,
// green, blue and white ("RGBW") once it is turned as the code says.
inline const char* stored_corners(int orientation) {
  static const char* const kStored[] = {"RGBW", "RGBW", "GRWB", "WBGR", "BWRG",
                                        "RBGW", "GWRB", "WGBR", "BRWG"};
  return orientation >= 1 && orientation <= 8 ? kStored[orientation] : kStored[0];
}

inline Rgb corner_colour(char c) {
  return {static_cast<uint8_t>(c == 'R' || c == 'W' ? 255 : 0),
          static_cast<uint8_t>(c == 'G' || c == 'W' ? 255 : 0),
          static_cast<uint8_t>(c == 'B' || c == 'W' ? 255 : 0)};
}

inline char classify(const uint8_t* p) {
  auto hi = [](uint8_t v) { return v > 160; };
  auto lo = [](uint8_t v) { return v < 96; };
  if (hi(p[0]) && lo(p[1]) && lo(p[2])) return 'R';
  if (lo(p[0]) && hi(p[1]) && lo(p[2])) return 'G';
  if (lo(p[0]) && lo(p[1]) && hi(p[2])) return 'B';
  if (hi(p[0]) && hi(p[1]) && hi(p[2])) return 'W';
  return '?';
}

// RGB rows from the top, quadrants coloured as `corners` says.
inline std::vector<uint8_t> quadrant_pixels(int width, int height, const char* corners = "RGBW") {
  std::vector<uint8_t> pixels(pixel_bytes(width, height, 3));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgb c = corner_colour(corners[(y >= height / 2) * 2 + (x >= width / 2)]);
      uint8_t* p = &pixels[pixel_offset(x, y, width, 3)];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  return pixels;
}

// EXIF facts to write.
struct ExifFields {
  int orientation = 0;                             // 0: no tag
  std::optional<double> latitude = std::nullopt;   // signed: south is negative
  std::optional<double> longitude = std::nullopt;  // signed: west is negative
  std::string make = std::string();
};

namespace detail {

inline void put16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v & 0xff));
  s->push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

struct Entry {
  uint16_t tag;
  uint16_t type;  // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
  uint32_t count;
  std::string value;  // raw little-endian bytes
};

// One IFD at `offset` (from the TIFF header) followed by its data.
inline std::string ifd(const std::vector<Entry>& entries, uint32_t offset) {
  std::string head;
  std::string data;
  const uint32_t data_at = offset + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  put16(&head, static_cast<uint16_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(&head, e.tag);
    put16(&head, e.type);
    put32(&head, e.count);
    if (e.value.size() <= 4) {
      std::string inline_value = e.value;
      inline_value.resize(4, '\0');
      head += inline_value;
    } else {
      put32(&head, data_at + static_cast<uint32_t>(data.size()));
      data += e.value;
      if (data.size() % 2) data.push_back('\0');
    }
  }
  put32(&head, 0);
  return head + data;
}

inline std::string rationals(double degrees) {
  degrees = std::fabs(degrees);
  const uint32_t d = static_cast<uint32_t>(degrees);
  const double rest = (degrees - d) * 60;
  const uint32_t m = static_cast<uint32_t>(rest);
  const uint32_t s100 = static_cast<uint32_t>(std::lround((rest - m) * 60 * 100));
  std::string v;
  put32(&v, d);
  put32(&v, 1);
  put32(&v, m);
  put32(&v, 1);
  put32(&v, s100);
  put32(&v, 100);
  return v;
}

}  // namespace detail

// The APP1 segment of the EXIF facts.
inline std::string exif_segment(const ExifFields& exif) {
  using detail::Entry;
  std::vector<Entry> main;
  if (!exif.make.empty()) {
    main.push_back(
        {0x010F, 2, static_cast<uint32_t>(exif.make.size() + 1), exif.make + std::string(1, '\0')});
  }
  if (exif.orientation > 0) {
    std::string v;
    detail::put16(&v, static_cast<uint16_t>(exif.orientation));
    main.push_back({0x0112, 3, 1, v});
  }
  std::vector<Entry> gps;
  if (exif.latitude) {
    gps.push_back({0x0001, 2, 2, std::string(*exif.latitude < 0 ? "S" : "N") + '\0'});
    gps.push_back({0x0002, 5, 3, detail::rationals(*exif.latitude)});
  }
  if (exif.longitude) {
    gps.push_back({0x0003, 2, 2, std::string(*exif.longitude < 0 ? "W" : "E") + '\0'});
    gps.push_back({0x0004, 5, 3, detail::rationals(*exif.longitude)});
  }
  if (!gps.empty()) main.push_back({0x8825, 4, 1, std::string(4, '\0')});
  // Lay out IFD0 once to learn where the GPS IFD goes, then fill the link.
  std::string ifd0 = detail::ifd(main, 8);
  if (!gps.empty()) {
    const uint32_t gps_at = 8 + static_cast<uint32_t>(ifd0.size());
    std::string link;
    detail::put32(&link, gps_at);
    main.back().value = link;
    ifd0 = detail::ifd(main, 8) + detail::ifd(gps, gps_at);
  }
  std::string tiff = std::string("II*\0\x08\0\0\0", 8) + ifd0;
  std::string payload = std::string("Exif\0\0", 6) + tiff;
  std::string segment = "\xFF\xE1";
  const size_t length = payload.size() + 2;
  segment.push_back(static_cast<char>(length >> 8));
  segment.push_back(static_cast<char>(length & 0xff));
  return segment + payload;
}

// A JPEG of four quadrants (4:4:4, quality 95) with the EXIF facts, its
// pixels stored as a camera of that orientation stores them.
inline std::string quadrant_jpeg(int width, int height, const ExifFields& exif = {}) {
  std::vector<uint8_t> pixels = quadrant_pixels(width, height, stored_corners(exif.orientation));
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
                        TJSAMP_444, 95, 0),
            0);
  std::string bytes(reinterpret_cast<char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(encoder);
  if (exif.orientation > 0 || exif.latitude || exif.longitude || !exif.make.empty()) {
    bytes.insert(2, exif_segment(exif));  // right after SOI
  }
  return bytes;
}

// A greyscale JPEG (one component).
inline std::string grey_jpeg(int width, int height) {
  std::vector<uint8_t> pixels(pixel_bytes(width, height));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 251);
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_GRAY, &jpeg, &size,
                        TJSAMP_GRAY, 90, 0),
            0);
  std::string bytes(reinterpret_cast<char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(encoder);
  return bytes;
}

// An image of four quadrants in a FreeImage format (FIF_PNG, FIF_BMP...).
inline std::string quadrant_image(int width, int height, FREE_IMAGE_FORMAT format = FIF_PNG) {
  std::vector<uint8_t> rgb = quadrant_pixels(width, height);
  FIBITMAP* image = FreeImage_Allocate(width, height, 24);
  for (int y = 0; y < height; ++y) {
    BYTE* line = FreeImage_GetScanLine(image, height - 1 - y);  // FreeImage is bottom-up
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[pixel_offset(x, y, width, 3)];
      line[x * 3 + FI_RGBA_RED] = p[0];
      line[x * 3 + FI_RGBA_GREEN] = p[1];
      line[x * 3 + FI_RGBA_BLUE] = p[2];
    }
  }
  FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
  EXPECT_TRUE(FreeImage_SaveToMemory(format, image, memory, 0));
  BYTE* data = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(memory, &data, &size);
  std::string bytes(reinterpret_cast<char*>(data), size);
  FreeImage_CloseMemory(memory);
  FreeImage_Unload(image);
  return bytes;
}

// A decoded JPEG: size and RGB rows from the top.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  // The colours at the centres of the four quadrants, "RGBW" for upright.
  std::string corners() const {
    if (width == 0) return "";
    std::string out;
    for (auto [fx, fy] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) {
      const int x = width * fx / 4;
      const int y = height * fy / 4;
      out += classify(&pixels[pixel_offset(x, y, width, 3)]);
    }
    return out;
  }
};

inline Decoded decode_jpeg(const std::string& bytes) {
  Decoded out;
  tjhandle decoder = tjInitDecompress();
  int subsampling = 0;
  int colorspace = 0;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (tjDecompressHeader3(decoder, data, bytes.size(), &out.width, &out.height, &subsampling,
                          &colorspace) == 0) {
    out.pixels.resize(pixel_bytes(out.width, out.height, 3));
    if (tjDecompress2(decoder, data, bytes.size(), out.pixels.data(), out.width, 0, out.height,
                      TJPF_RGB, 0) != 0) {
      out = Decoded();
    }
  }
  tjDestroy(decoder);
  return out;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs ffmpeg quietly; true when it made the file.
inline bool run_ffmpeg(const std::string& arguments, const std::filesystem::path& out) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" +
                              out.string() + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0 && std::filesystem::exists(out);
}

// A copy of a clip marked as turned by `rotation` degrees (the rotation a
// phone writes); ffmpeg writes the mark only when it copies the stream.
inline bool mark_rotation(const std::filesystem::path& in, const std::filesystem::path& out,
                          int rotation) {
  return run_ffmpeg(
      "-i '" + in.string() + "' -c copy -metadata:s:v:0 rotate=" + std::to_string(rotation), out);
}

// A short MP4 of a test pattern (the mpeg4 video codec).
inline bool make_mp4(const std::filesystem::path& out, int width, int height, double seconds) {
  return run_ffmpeg("-f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
                        std::to_string(height) + ":rate=10 -t " + std::to_string(seconds) +
                        " -c:v mpeg4 -q:v 5 -pix_fmt yuv420p",
                    out);
}

inline bool make_mp3(const std::filesystem::path& out, double seconds) {
  return run_ffmpeg("-f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                        " -c:a libmp3lame -b:a 64k",
                    out);
}

}  // namespace gallery_test
