// The benchmarks' camera-like photos, made in memory.
#pragma once

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace bench_photo {

// A photo-like 4000 × 3000 JPEG (smooth gradients with sensor noise) at
// quality 90, 4:2:0, as a camera writes it.
inline std::string photo(int seed) {
  const int w = 4000, h = 3000;
  // Sines and cosines are tabulated per column and per row, so the loop over 12 million pixels
  // needs no trigonometry; the seed shifts only the red and green waves.
  std::vector<double> sx(w), cx(w), sy(h), cy(h), s9x(w), c9x(w), s9y(h), c9y(h);
  for (int x = 0; x < w; ++x) {
    const double fx = x / static_cast<double>(w);
    sx[x] = std::sin(fx * 7 + seed);
    s9x[x] = std::sin(fx * 9);
    c9x[x] = std::cos(fx * 9);
  }
  for (int y = 0; y < h; ++y) {
    const double fy = y / static_cast<double>(h);
    cy[y] = std::cos(fy * 5 + seed);
    s9y[y] = std::sin(fy * 9);
    c9y[y] = std::cos(fy * 9);
  }
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  // A xorshift state of zero would stay zero, so the seed is added to a nonzero constant.
  uint32_t state = 2463534242u + static_cast<uint32_t>(seed);
  auto noise = [&state]() {  // xorshift: cheap sensor noise in -6..6
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<int>(state % 13) - 6;
  };
  auto clamp = [](double v) {
    return static_cast<unsigned char>(std::clamp(static_cast<int>(v), 0, 255));
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      const int n = noise();
      p[0] = clamp(120 + 90 * sx[x] + n);
      p[1] = clamp(110 + 80 * cy[y] - n);
      // By the sine addition rule the bracket equals sin(9 * (fx + fy)), a diagonal wave built
      // from the row and column tables; blue stays within 27 to 173, as n / 2 is at most 3 either
      // way.
      p[2] = clamp(100 + 70 * (s9x[x] * c9y[y] + c9x[x] * s9y[y]) + n / 2);
    }
  }
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // Pitch 0 means tightly packed rows; the null buffer makes TurboJPEG allocate the output, hence
  // tjFree after the copy.
  tjCompress2(encoder, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
  std::string bytes(reinterpret_cast<char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(encoder);
  return bytes;
}

}  // namespace bench_photo
