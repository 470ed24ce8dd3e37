// The listing gallery of support/listing_library.h as the picture page sees
// it: opened in SetUp, a listing shown on the index page first (it becomes
// the current result list), then the picture page asked for.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/listing_library.h"

namespace gallery_test {

class PictureLibraryTest : public ListingLibraryTest {
 protected:
  void SetUp() override {
    ListingLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(make_gallery(true));
  }

  // Shows a listing on the index page: it becomes the current result list.
  void listing(const std::string& query) {
    const LoadedLibrary::Reply reply = get("/index.html?" + query);
    ASSERT_EQ(reply.result, 0);
    ASSERT_EQ(reply.type, "text/html");
  }

  LoadedLibrary::Reply picture(const std::string& query) const {
    return get("/picture.html?" + query);
  }
};

}  // namespace gallery_test
