// The distinct values behind the range sliders of the batch manager and the
// search page, each list ascending as the storage returns it.
#pragma once

#include <cstdint>
#include <vector>

namespace gallery {

struct SliderValues {
  std::vector<int> widths;
  std::vector<int> heights;
  std::vector<float> file_sizes;       // megabytes: the stored tenths divided by 10
  std::vector<int64_t> creation_days;  // day stamps; empty means "not loaded"
  std::vector<int64_t> post_days;
  std::vector<double> ratios;
};

}  // namespace gallery
