// A gallery switch forgets what the index page remembers of the gallery's
// content: the listing and the calendar's day counts (on the shared test
// media, selected as the host selects it).
#include "site/content_reset.h"

#include <gtest/gtest.h>

#include <string>

#include "core/gallery_state.h"
#include "entry/request_entry.h"
#include "site/calendar/calendar_day_counts.h"
#include "site/index_session.h"
#include "storage/database_connection.h"
#include "support/test_media_fixture.h"

namespace gallery_test {
namespace {

class ContentResetTest : public TestMediaFixture {
 protected:
  // The images of July 2023 by the creation calendar's counts.
  int july_2023() {
    gallery::IndexQuery query;
    query.created_list = "1";
    query.query = "created_list=1&cal=calendar&posted=2023-7";
    return gallery::calendar_day_counts()
        .build_calendar_navigation(gallery::CalendarBar::kYearsAndMonths, query,
                                   gallery::gallery_state().criteria)
        .count;
  }
};

TEST_F(ContentResetTest, WriteAndGallerySwitchReadTheDayCountsAgain) {
  ASSERT_EQ(july_2023(), 5);
  // A photo of 14 July 2023 arrives without a word to the calendar.
  exec(
      "insert into _images (id, file, path, date_creation, date_available, date_creation_day,"
      " date_metadata_update) values (9001, 'late.jpg', '/_upload/x/late.jpg', 1689325200,"
      " 1714818030, 1689292800, 1714780800)");
  exec("insert into _image_category (image_id, category_id, rank) values (9001, " +
       std::to_string(album("family").id) + ", 9001)");
  gallery::index_session().last_query.created_list = "1";
  // The same listing counts it at once ...
  EXPECT_EQ(july_2023(), 6);
  // ... and after the gallery is switched away and back.
  ASSERT_EQ(gallery::select_gallery_named("private"), 0);
  EXPECT_TRUE(gallery::calendar_day_counts().day_counts().empty());
  EXPECT_TRUE(gallery::index_session().last_query.created_list.empty());
  ASSERT_EQ(gallery::select_gallery_named("public"), 0);
  // The switch reopened the database: the fixture's helpers follow it.
  handle_ = gallery::database_connection().handle();
  db_.set_handle(handle_);
  images_.set_handle(handle_);
  EXPECT_EQ(july_2023(), 6);
}

}  // namespace
}  // namespace gallery_test
