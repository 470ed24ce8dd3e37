// A small gallery with chosen data for the listing, calendar and id-list
// tests: eight images with known dates (one before 1970), albums nested
// three levels, tags (one Chinese, one with "%" and "_"), GPS positions in
// all four hemispheres and one without, favorites and caddies of two users,
// and visits. The table in listing_fixture.cpp is what the expected ids of
// the tests are read from. Run with TZ=UTC, so day stamps are UTC dates.
#pragma once

#include <string>
#include <vector>

#include "storage/listing_query.h"
#include "support/image_fixture.h"

namespace gallery_test {

class ListingFixture : public ImageDbFixture {
 protected:
  void SetUp() override;

  // An IndexQuery with only the fields the test sets.
  static gallery::IndexQuery query() { return gallery::IndexQuery_init(); }
  // The ids of the listing (get_image_ids), in order.
  std::vector<std::string> listing(const gallery::IndexQuery& q);
  // The ids of the advanced search (get_search_image_ids), in order.
  std::vector<std::string> search(const gallery::IndexQuery& q,
                                  const gallery::SearchCriteria& criteria);
  // The ids of the batch filter (get_filter_ids), in order.
  std::vector<std::string> filtered(const gallery::BatchFilter& filter);

  // 00:00 UTC of a date.
  static int64_t day(int year, int month, int d) { return utc_time(year, month, d); }
};

// The ids sorted numerically, for listings whose order is the engine's or
// random.
std::vector<std::string> sorted_ids(std::vector<std::string> ids);

}  // namespace gallery_test
