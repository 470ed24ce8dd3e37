// The listing gallery of support/listing_library.h as the administration
// pages see it. A test that needs more rows sets `extra_rows` and calls
// open_gallery itself (with `open_in_setup` false).
#pragma once

#include <string>

#include "support/listing_library.h"

namespace gallery_test {

class AdminLibraryTest : public ListingLibraryTest {
 protected:
  void SetUp() override {
    ListingLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    if (open_in_setup) {
      ASSERT_TRUE(make_gallery(true));
    }
  }

  // Writes the listing gallery with `sql` run on it, then opens it.
  void open_gallery_with(const std::string& sql) {
    extra_rows = sql;
    ASSERT_TRUE(make_gallery(true));
  }

  // GET of an administration page that must answer HTML.
  std::string admin_page(const std::string& query) const {
    LoadedLibrary::Reply reply = get("/admin.html" + query);
    EXPECT_EQ(reply.result, 0) << query;
    EXPECT_EQ(reply.type, "text/html") << query;
    return reply.body;
  }

  bool open_in_setup = true;
};

// The same without opening in SetUp.
class AdminRowsTest : public AdminLibraryTest {
 protected:
  AdminRowsTest() { open_in_setup = false; }
};

}  // namespace gallery_test
