// A loaded library copy (loaded_library.h) whose public gallery holds the
// shared test media (test_media.h), selected as the host selects it: tests
// of pages through the library's exports on real files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loaded_library.h"
#include "support/test_media.h"

namespace gallery_test {

class MediaLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;

  LoadedLibrary::Reply get(const std::string& path_and_query) const;
  LoadedLibrary::Reply post(const std::string& path_and_query, const std::string& body) const;
  // The body of a GET that must answer 0 with the given content type.
  std::string page(const std::string& path_and_query, const char* type = "text/html") const;

  // The image id of a media item, the id of an album or a tag, by key; 0
  // (with a test failure) when there is none.
  int id_of(const std::string& item_key) const;
  int album_id(const std::string& album_key) const;
  int tag_id(const std::string& tag_key) const;
  // The image ids of the items, sorted.
  std::vector<int> ids_of(const std::vector<std::string>& item_keys) const;

  LoadedLibrary lib;
  TestGallery media;
};

// The ids sorted ascending.
std::vector<int> sorted(std::vector<int> ids);

}  // namespace gallery_test
