/*
 * Feeds image records made in memory to the thumbnail view and checks the HTML it returns: item
 * sizes, date headings, links and badges. Small helpers reduce that HTML to a sequence of items or
 * a size, so most cases compare short values. The box size stays in the view object, and the
 * default order and the last headed day stay in the gallery state, so they outlive a single build.
 * Tests therefore set what they depend on first, and page "0" starts the date grouping anew while
 * later pages continue it.
 */
#include "site/thumbnail_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/gallery_state.h"
#include "pages/time_texts.h"
#include "pages/translation_marks.h"
#include "storage/listing_query.h"
#include "support/site_page_fixture.h"
#include "support/text_search.h"

namespace gallery_test {
namespace {

using gallery::ImageRecord;
using gallery::IndexQuery;
using gallery::thumbnail_view;

constexpr int64_t kDay = 86400;
// 2024-03-01 00:00 UTC, a few days before the fixed clock.
constexpr int64_t kMarch1 = 1709251200;

// Both day fields are the times cut to the start of their UTC day: 1709254800 (01:00) minus its
// remainder 3600 gives 1709251200. The remainder of a negative time is negative and would round
// towards 1970 instead, so pass times from 1970 on. The posting day goes into
// date_metadata_update.
ImageRecord image(const std::string& id, int width, int height, int64_t created = kMarch1,
                  int64_t posted = kMarch1) {
  ImageRecord r;
  r.id = id;
  r.name = "img" + id;
  r.path = "/_upload/2024/img" + id + ".jpg";
  r.ext = "jpg";
  r.width = width;
  r.height = height;
  r.date_creation = created;
  r.date_creation_day = created - created % kDay;
  r.date_available = posted;
  r.date_metadata_update = posted - posted % kDay;
  return r;
}

// Page "0" gets the surrounding container and resets the last headed day, so a build with this
// query does not depend on an earlier one.
IndexQuery first_page() {
  IndexQuery q = gallery::IndexQuery_init();
  q.page = "0";
  return q;
}

// The date heading the grid shows for a time: the date without weekday.
std::string heading(int64_t t) {
  std::string date = gallery::format_display_date(t, "1");
  // The formatted date still holds translation marks; they are replaced here because the grid is
  // compared in its translated form.
  gallery::translate_marks(&date);
  return "<div class=\"item date-heading\" data-w=\"1000\" data-h=\"1000\"><h3 "
         "class=\"thumbdate\">" +
         date + "</h3></div>";
}

// What the items of a text are: "H" for a heading, else the id of the image.
std::vector<std::string> sequence(const std::string& html) {
  const std::string heading_item = "<div class=\"item date-heading\"";
  const std::string image_link = "<a class=\"thumblink\" href=\"";
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t h = html.find(heading_item, at);
    const size_t i = html.find(image_link, at);
    if (h == std::string::npos && i == std::string::npos) return out;
    // npos is the largest size_t, so this comparison also holds when just one of the two kinds is
    // left.
    if (h < i) {
      out.push_back("H");
      at = h + heading_item.size();
    } else {
      // The id is read from the item's own link, where it is the last parameter before the closing
      // quote.
      out.push_back(text_between(html, i, "&amp;id=", "\""));
      at = i + image_link.size();
    }
  }
}

// The data-w / data-h of the first image item in a text.
std::string shown_size(const std::string& html) {
  // The class is left open on purpose so that "item media-item" matches too. A date heading would
  // match as well, so callers use an order without headings, such as "1".
  const size_t item = html.find("<div class=\"item");
  if (item == std::string::npos) return "none";
  return text_between(html, item, "data-w=\"", "\"") + "x" +
         text_between(html, item, "data-h=\"", "\"");
}

class ThumbnailViewTest : public SitePageFixture {
 protected:
  std::string build(const IndexQuery& query, const std::vector<ImageRecord>& images) {
    // The old content shows that the call replaces the output instead of appending to it, even for
    // an empty list.
    std::string out = "stale";
    thumbnail_view().build_image_thumbnails(&out, query, images, 0);
    return out;
  }
};

TEST_F(ThumbnailViewTest, DisplayNamesSetTheBox) {
  struct Case {
    const char* name;
    float width, height;
  } cases[] = {
      {"square", 120, 120}, {"small", 240, 240}, {"medium", 432, 324}, {"large", 576, 432},
      {"thumb", 144, 144},  {"", 144, 144},      {"Small", 144, 144},  {"huge", 144, 144},
  };
  for (const Case& c : cases) {
    // Starting from 576 x 432 shows that an unknown name such as "huge" or "Small" really sets the
    // 144 box and does not just keep the previous size.
    thumbnail_view().set_derivative_size("large");
    EXPECT_EQ(thumbnail_view().set_derivative_size(c.name), 0);
    EXPECT_EQ(thumbnail_view().width, c.width) << c.name;
    EXPECT_EQ(thumbnail_view().height, c.height) << c.name;
    EXPECT_EQ(thumbnail_view().get_thumbnail_height(), c.height) << c.name;
  }
}

TEST_F(ThumbnailViewTest, OneImageItem) {
  thumbnail_view().set_derivative_size("thumb");
  // Posted eight days before the fixed clock, so no new badge enters the exact text compared
  // below. At height 144 the 3000 x 1000 image becomes 432 wide.
  ImageRecord r = image("7", 3000, 1000, kMarch1, kFixedNow - 8 * kDay);
  // The name tries quotes, a tag, an ampersand and a template mark. The brace is expected as
  // &#123; so that the name cannot be taken for a placeholder when the page is filled in.
  r.name = "Caf\xC3\xA9 \"<b>\" & {$imglast}";
  r.hit = 12;
  IndexQuery q = first_page();
  q.image_order = "1";
  q.category = "5";
  const std::string title = "Caf\xC3\xA9 &quot;&lt;b&gt;&quot; &amp; &#123;$imglast}";
  const std::string click = "./picture.html?category=5&amp;id=7";
  EXPECT_EQ(build(q, {r}),
            "<div id=\"container\"><div class=\"wrapper flex-images\">"
            "<div class=\"item\" data-w=\"432\" data-h=\"144\">\r\n"
            "  <a class=\"thumblink\" href=\"" +
                click + "\" title=\"" + title +
                "\"><img class=\"thumbimg\" src=\"public/_data/2024/img7.jpg\" alt=\"" + title +
                "\" loading=\"lazy\"></a>\r\n"
                "  <div class=\"thumbinfo\"><a class=\"thumbname\" href=\"" +
                click + "\">" + title +
                "</a><span class=\"thumbvisits\">12 Visits</span></div>\r\n"
                "</div></div></div>");
}

TEST_F(ThumbnailViewTest, VideoAndSoundItems) {
  thumbnail_view().set_derivative_size("thumb");
  // Scaled by height alone: 1920 * 144 / 1080 = 256. The 75 seconds set below show as 01:15.
  ImageRecord film = image("8", 1920, 1080);
  film.ext = "mp4";
  film.path = "/_upload/2024/film.mp4";
  film.duration = 75;
  ImageRecord song = image("9", 0, 0);
  song.ext = "mp3";
  song.date_available = 0;
  IndexQuery q = first_page();
  q.image_order = "1";
  const std::string html = build(q, {film, song});
  EXPECT_NE(html.find("<div class=\"item media-item\" data-w=\"256\" data-h=\"144\">"),
            std::string::npos);
  EXPECT_NE(html.find("src=\"public/_data/2024/film.jpg\""), std::string::npos);
  EXPECT_NE(html.find("<a class=\"preview-box\" href=\"./index.html?act=box&amp;id=8\""),
            std::string::npos);
  EXPECT_NE(html.find("<span class=\"duration\">01:15</span>"), std::string::npos);
  // The sound file: the audio icon, 0 x 0, no duration and no visits.
  EXPECT_NE(html.find("<div class=\"item media-item\" data-w=\"0\" data-h=\"0\">"),
            std::string::npos);
  EXPECT_NE(html.find("src=\"./template/themes/default/images/mp3.png\""), std::string::npos);
  EXPECT_NE(html.find("<span class=\"duration\"></span>"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"thumbvisits\"></span>"), std::string::npos);
}

// An image smaller than the box on both sides keeps its size. Once either side reaches the box,
// the height becomes the box height and the width follows: 144 x 100 grows to 207 x 144, from
// 207.36 with the fraction cut off.
TEST_F(ThumbnailViewTest, OnlyTheHeightIsFitted) {
  struct Case {
    int width, height;
    const char* shown;
  } cases[] = {
      {100, 80, "100x80"},
      {3000, 1000, "432x144"},
      {100, 200, "72x144"},
      {144, 100, "207x144"},
      {143, 143, "143x143"},
      {0, 0, "0x0"},
      // No height to scale by: shown like a sound file, never an undefined
      // conversion of an infinite width.
      {300, 0, "0x0"},
      {144, 0, "0x0"},
      // A width the grid cannot hold stays a finite number of pixels.
      {2000000000, 1, "1000000x144"},
  };
  thumbnail_view().set_derivative_size("thumb");
  IndexQuery q = first_page();
  q.image_order = "1";
  for (const Case& c : cases) {
    EXPECT_EQ(shown_size(build(q, {image("1", c.width, c.height)})), c.shown)
        << c.width << "x" << c.height;
  }
  thumbnail_view().set_derivative_size("medium");
  EXPECT_EQ(shown_size(build(q, {image("1", 400, 300)})), "400x300");
  // The width reaches 432, so the height goes to 324 and the width to 432 * 324 / 300 = 466.56,
  // cut to 466. It may exceed the box width.
  EXPECT_EQ(shown_size(build(q, {image("1", 432, 300)})), "466x324");
}

TEST_F(ThumbnailViewTest, HeadingsFollowTheOrder) {
  // d1 is 01:00 on March 1 and d2 is 02:00 on March 2. The first three images are a minute apart,
  // so a heading per time instead of per day would show up as extra items.
  const int64_t d1 = kMarch1 + 3600;
  const int64_t d2 = kMarch1 + kDay + 7200;
  // Created on two days, posted on one other day.
  const std::vector<ImageRecord> images = {
      image("1", 10, 10, d1, d2), image("2", 10, 10, d1 + 60, d2), image("3", 10, 10, d1 + 120, d2),
      image("4", 10, 10, d2, d2)};
  const std::vector<std::string> by_creation = {"H", "1", "2", "3", "H", "4"};
  const std::vector<std::string> by_posting = {"H", "1", "2", "3", "4"};
  const std::vector<std::string> none = {"1", "2", "3", "4"};

  // Orders 5 and 6 group by creation and 7 and 8 by posting, whatever the view or default says.
  // With no order the view decides, then the default, where date_available wins over
  // date_creation; the unknown order 42 also falls to the default. A posted= value naming a full
  // day removes the headings, while a month keeps them.
  struct Case {
    const char* image_order;
    const char* flag;  // most_visited, list, recent_pics, favorites, created_list, posted_list
    const char* default_order;
    const char* raw_query;
    const std::vector<std::string>* expected;
  } cases[] = {
      {"6", "", "", "", &by_creation},
      {"5", "", " ORDER BY date_available DESC", "", &by_creation},
      {"7", "", "", "", &by_posting},
      {"8", "most_visited", "", "", &by_posting},
      {"998", "", " ORDER BY date_creation DESC", "", &none},
      {"1", "", "", "", &none},
      {"10", "", "", "", &none},
      {"", "most_visited", " ORDER BY date_creation DESC", "", &none},
      {"0", "list", " ORDER BY date_creation DESC", "", &none},
      {"", "recent_pics", " ORDER BY date_creation DESC", "", &by_posting},
      {"", "favorites", " ORDER BY date_creation DESC", "", &none},
      {"", "", " ORDER BY date_available DESC", "", &by_posting},
      {"", "", " ORDER BY date_creation DESC", "", &by_creation},
      {"", "", " ORDER BY date_creation DESC, date_available ASC", "", &by_posting},
      {"", "", " ORDER BY file ASC", "", &none},
      {"42", "", " ORDER BY date_creation DESC", "", &by_creation},
      {"", "created_list", " ORDER BY date_available DESC", "", &by_creation},
      {"", "posted_list", " ORDER BY date_creation DESC", "posted=2019-05", &by_posting},
      {"", "posted_list", " ORDER BY date_creation DESC", "posted=2019-05-21", &none},
      {"6", "created_list", "", "posted=2019-05-21", &none},
  };
  for (const Case& c : cases) {
    // Set for each case, because the state would otherwise keep the default order of the case
    // before.
    gallery::gallery_state().default_order = c.default_order;
    IndexQuery q = first_page();
    q.image_order = c.image_order;
    // Made a std::string so that == compares the text and not the pointers.
    const std::string flag = c.flag;
    if (flag == "most_visited") q.most_visited = "1";
    if (flag == "list") q.list = "1";
    if (flag == "recent_pics") q.recent_pics = "1";
    if (flag == "favorites") q.favorites = "1";
    if (flag == "created_list") q.created_list = "1";
    if (flag == "posted_list") q.posted_list = "1";
    q.query = c.raw_query;
    EXPECT_EQ(sequence(build(q, images)), *c.expected)
        << c.image_order << " " << c.flag << " " << c.default_order << " " << c.raw_query;
  }
}

TEST_F(ThumbnailViewTest, HeadingsNameTheDateWithoutWeekday) {
  IndexQuery q = first_page();
  q.image_order = "6";
  // Creation and posting lie three days apart, so a heading built from the wrong date cannot
  // match.
  const int64_t created = kMarch1 + 5 * 3600;
  const std::string html = build(q, {image("1", 10, 10, created, kMarch1 + 3 * kDay)});
  EXPECT_EQ(html.find(heading(created)), html.find("<div class=\"item date-heading\""));
  // No weekday name: its mark would show as "day0" to "day6" here.
  for (int d = 0; d <= 6; ++d) EXPECT_EQ(html.find("day" + std::to_string(d)), std::string::npos);

  q.image_order = "7";
  const std::string posted = build(q, {image("1", 10, 10, created, kMarch1 + 3 * kDay)});
  EXPECT_NE(posted.find(heading(kMarch1 + 3 * kDay)), std::string::npos);
}

TEST_F(ThumbnailViewTest, LaterPagesContinueTheGrouping) {
  const int64_t d1 = kMarch1 + 3600;
  const int64_t d2 = d1 + kDay;
  IndexQuery q = first_page();
  q.image_order = "6";
  const std::string page0 = build(q, {image("1", 10, 10, d1), image("2", 10, 10, d1)});
  EXPECT_EQ(page0.rfind("<div id=\"container\">", 0), 0u);
  // What is kept is the start of the day, here kMarch1, and not the time of the last image.
  EXPECT_EQ(gallery::gallery_state().last_day_heading, d1 - d1 % kDay);

  // The next page: bare items, no heading for the day already headed.
  q.page = "1";
  const std::string page1 = build(q, {image("3", 10, 10, d1), image("4", 10, 10, d2)});
  EXPECT_EQ(page1.find("container"), std::string::npos);
  // Image 3 belongs to the day headed on page 0 and gets no second heading; image 4 opens the next
  // day.
  EXPECT_EQ(sequence(page1), (std::vector<std::string>{"3", "H", "4"}));
  EXPECT_EQ(gallery::gallery_state().last_day_heading, d2 - d2 % kDay);

  // A new first page starts afresh.
  q.page = "0";
  // The stored day is already that of image 4, so without the reset its heading would be missing.
  EXPECT_EQ(sequence(build(q, {image("4", 10, 10, d2)})), (std::vector<std::string>{"H", "4"}));
}

TEST_F(ThumbnailViewTest, EmptyLists) {
  // An arbitrary value that no build here would store: an empty later page must leave it, while an
  // empty first page sets it to 0 and writes no container.
  gallery::gallery_state().last_day_heading = 12345;
  IndexQuery q = first_page();
  q.page = "3";
  EXPECT_EQ(build(q, {}), "");
  EXPECT_EQ(gallery::gallery_state().last_day_heading, 12345);
  q.page = "0";
  EXPECT_EQ(build(q, {}), "");
  EXPECT_EQ(gallery::gallery_state().last_day_heading, 0);
}

TEST_F(ThumbnailViewTest, ClickAddressesKeepTheViewAndItsPeriod) {
  IndexQuery q = first_page();
  q.image_order = "1";
  q.category = "5";
  // The raw query supplies all= and posted=. Any form of all comes out as all=1 here, shown by
  // "yes", and the period is kept as given.
  q.query = "category=5&all=yes&posted=2019";
  const std::string html = build(q, {image("7", 10, 10)});
  EXPECT_NE(html.find("href=\"./picture.html?category=5&amp;all=1&amp;posted=2019&amp;id=7\""),
            std::string::npos);

  // A crafted posted= value stays inside its attribute.
  q.query = "posted=2019\"><script>";
  const std::string crafted = build(q, {image("7", 10, 10)});
  EXPECT_NE(crafted.find("&amp;posted=2019%22%3E%3Cscript%3E&amp;id=7\""), std::string::npos);
  EXPECT_EQ(crafted.find("<script>"), std::string::npos);
}

TEST_F(ThumbnailViewTest, NewBadgeForAWeek) {
  // Left open after the class, since further attributes may follow.
  const std::string badge = "<span class=\"albSymbol\"";
  IndexQuery q = first_page();
  q.image_order = "1";
  // Both images share a creation date and differ in posting date alone, so the badge must follow
  // the posting date: six days old has it, eight days old does not.
  EXPECT_NE(build(q, {image("1", 10, 10, kMarch1, kFixedNow - 6 * kDay)}).find(badge),
            std::string::npos);
  EXPECT_EQ(build(q, {image("1", 10, 10, kMarch1, kFixedNow - 8 * kDay)}).find(badge),
            std::string::npos);
}

}  // namespace
}  // namespace gallery_test
