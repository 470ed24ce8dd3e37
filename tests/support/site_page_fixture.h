// Fixtures for the tests of the visitor pages' building blocks: a run tree
// of the test's own without language files (every translation mark shows
// its English key), the index and common snippet files loaded, the clock
// fixed, and the gallery state's fields that the builders read saved and
// restored. SitePageDbFixture adds a gallery database handed to the storage
// services, with the album and tag caches emptied before and after.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/image_fixture.h"

namespace gallery_test {

// The time the clock is fixed at: 2024-03-10 12:00:00 UTC.
inline constexpr int64_t kFixedNow = 1710072000;

// What the builders change of the gallery state and the thumbnail view,
// saved at construction and put back at destruction.
class SavedPageState {
 public:
  SavedPageState();
  ~SavedPageState();

 private:
  std::string gallery_;
  std::string sort_code_;
  std::string display_;
  std::string default_order_;
  int64_t last_day_heading_;
  float width_;
  float height_;
};

// Temporary root, no translations, snippets loaded, clock at kFixedNow,
// gallery "public".
class SitePageFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string root_;
  std::optional<SavedPageState> saved_;
};

class SitePageDbFixture : public ImageDbFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string root_;
  std::optional<SavedPageState> saved_;
};

}  // namespace gallery_test
