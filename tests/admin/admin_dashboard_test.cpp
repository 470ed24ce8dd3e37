// The age texts of the dashboard, with the clock fixed.
#include <gtest/gtest.h>

#include <string>

#include "admin/admin_page_parts.h"
#include "pages/language_store.h"
#include "pages/resource_ids.h"
#include "support/site_page_fixture.h"

namespace gallery_test {
namespace {

class FormatAgeTest : public SitePageFixture {
 protected:
  void SetUp() override {
    SitePageFixture::SetUp();
    gallery::language_store().load_snippet_file(gallery::kAdminSnippets);
  }
};

TEST_F(FormatAgeTest, AgesByDaysWeeksMonthsAndYears) {
  constexpr int64_t kDay = 86400;
  // kFixedNow is 12:00 UTC, so "today" reaches back twelve hours.
  struct Case {
    int64_t ago;
    const char* text;
  };
  const Case cases[] = {
      {0, "today"},
      {12 * 3600, "today"},
      {12 * 3600 + 1, "1 day"},  // before today's midnight, under a day ago
      {-5 * kDay, "today"},      // the future
      {1 * kDay, "1 day"},
      {2 * kDay, "2 days"},
      {7 * kDay, "1 week"},
      {13 * kDay, "1 week"},
      {14 * kDay, "2 weeks"},
      {29 * kDay, "4 weeks"},
      {30 * kDay, "1 month"},
      {59 * kDay, "1 month"},
      {60 * kDay, "2 months"},
      {364 * kDay, "12 months"},
      {365 * kDay, "1 year"},
      {729 * kDay, "1 year"},
      {730 * kDay, "2 years"},
      {3650 * kDay, "10 years"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ago);
    EXPECT_EQ(gallery::admin_page_parts()->format_age(kFixedNow - c.ago), c.text);
  }
}

}  // namespace
}  // namespace gallery_test
