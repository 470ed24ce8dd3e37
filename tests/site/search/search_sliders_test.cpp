// The date slider reply in this process, on the shared test media: the day
// lists are read once and kept until the images change, and a gallery
// switch does not hand out the other gallery's days.
#include "site/search/search_sliders.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json_writer.h"
#include "core/gallery_state.h"
#include "storage/content_changes.h"
#include "support/test_media_fixture.h"

namespace gallery_test {
namespace {

class SearchSlidersTest : public TestMediaFixture {};

TEST_F(SearchSlidersTest, DayListsAreKeptUntilClearedOrWritten) {
  gallery::GalleryState& state = gallery::gallery_state();
  state.clear_slider_values();
  std::string first;
  ASSERT_EQ(gallery::search_sliders_json(&first), 0);
  EXPECT_NE(first.find("\"1968-05-01\""), std::string::npos);  // before 1970: a real date
  EXPECT_EQ(first.find("\"1999-01-01\""), std::string::npos);

  // 1999-01-01 00:00 UTC as a new creation day of one image, written where
  // the content counter does not look.
  {
    gallery::HitCountWrite unseen;
    exec("update _images set date_creation_day = 915148800 where id = " +
         std::to_string(item("png").id));
  }
  std::string cached;
  gallery::search_sliders_json(&cached);
  EXPECT_EQ(cached, first);

  // An import or a deletion empties the lists: every day once, the new one
  // among them.
  state.clear_slider_values();
  std::string reloaded;
  gallery::search_sliders_json(&reloaded);
  const size_t at = reloaded.find("\"1999-01-01\"");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(reloaded.find("\"1999-01-01\"", at + 1), std::string::npos);
  EXPECT_EQ(reloaded.find("\"2024-01-01\""), std::string::npos);  // the PNG's old day

  // Any write of content, with no clearing call: read again.
  exec("update _images set date_creation_day = 946684800 where id = " +
       std::to_string(item("png").id));
  std::string written;
  gallery::search_sliders_json(&written);
  EXPECT_NE(written.find("\"2000-01-01\""), std::string::npos);
  EXPECT_EQ(written.find("\"1999-01-01\""), std::string::npos);

  // Another gallery shown: its own lists are read, not these.
  state.clear_gallery_caches();
  gallery::MutexLock hold(state.lock);
  EXPECT_TRUE(state.search_sliders.creation_days.empty());
}

TEST(SliderDatesJson, ListByNameWithTheSelectedRange) {
  gallery::SliderValues values;
  values.creation_days = {-52358400, 0, 1704067200};  // 1968-05-05, 1970-01-01, 2024-01-01
  values.post_days = {1714780800};                    // 2024-05-04
  struct Case {
    const char* name;
    const char* values;
  };
  const Case cases[] = {
      {"createdates", "\"1968-05-05\",\n        \"1970-01-01\",\n        \"2024-01-01\""},
      {"postdates", "\"2024-05-04\""},
  };
  for (const Case& c : cases) {
    gallery::JsonWriter writer;
    gallery::slider_dates_json(values, &writer, c.name, "a\"b", "2024-01-01", "%s - %s");
    const std::string text = writer.text();
    EXPECT_NE(text.find(c.values), std::string::npos) << text;
    EXPECT_NE(text.find("\"min\": \"a\\\"b\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"text\": \"%s - %s\""), std::string::npos) << text;
  }
  gallery::JsonWriter other;
  gallery::slider_dates_json(values, &other, "widths", "", "", "%s - %s");
  EXPECT_NE(other.text().find("\"values\": []"), std::string::npos) << other.text();
}

}  // namespace
}  // namespace gallery_test
