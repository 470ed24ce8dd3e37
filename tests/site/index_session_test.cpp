// The index session: the thumbnail pages fetched while scrolling, what the
// session keeps between requests and what empties it, through the library's
// exports on the listing gallery of support/listing_library.h; and the
// position rule of a listing's "start=".
#include "site/index_session.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/listing_library.h"

namespace gallery_test {
namespace {

TEST(ListingPositionTest, ReadsOnlyNonNegativeDecimals) {
  const struct {
    const char* text;
    int64_t position;
  } cases[] = {
      {"", 0},
      {"0", 0},
      {"100", 100},
      {"-100", 0},
      {"abc", 0},
      {"12abc", 12},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(gallery::listing_position(c.text), c.position) << c.text;
  EXPECT_EQ(gallery::listing_position("9223372036854775807"), gallery::kMaxListingNumber);
}

class IndexSessionTest : public FilledListingTest {};

// Pages of 20 at the first, a middle and the last block, and the positions
// that lie outside the list.
TEST_F(IndexSessionTest, ThumbnailPagesOfFirstMiddleAndLastBlock) {
  struct Case {
    int start;  // block of the listing
    const char* page;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {0, "1", id_range(21, 20)},
      {0, "4", id_range(81, 20)},
      {100, "0", id_range(101, 20)},
      {100, "2", id_range(141, 20)},
      {200, "2", id_range(241, 10)},
      {200, "3", {}},
      {200, "99", {}},
      {0, "-1", {}},
      {0, "abc", {}},
      {0, "99999999999999999999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " page " + c.page);
    page("/index.html?category=1&start=" + std::to_string(c.start));
    const std::string reply = page(std::string("/page.html?page=") + c.page);
    EXPECT_EQ(picture_ids(reply), c.ids);
    if (c.ids.empty()) {
      EXPECT_EQ(reply, " ");
    }
  }
  // A fetched page is finished as a whole page is: the video's play badge
  // carries its translated title.
  page("/index.html?category=1");
  const std::string first = page("/page.html?page=0");
  EXPECT_NE(first.find("class=\"preview-box\" href=\"./index.html?act=box&amp;id=" +
                       std::to_string(kVideoImage) + "\" title=\"Play\""),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find("|@translate}"), std::string::npos);
  EXPECT_EQ(first.find("{$"), std::string::npos);
  // Beyond the list the listing shows nothing and fetches nothing.
  const std::string past = page("/index.html?category=1&start=300");
  EXPECT_TRUE(picture_ids(past).empty());
  EXPECT_EQ(max_page(past), 0);
  // A negative start is no position: the first block.
  EXPECT_EQ(picture_ids(page("/index.html?category=1&start=-100")), id_range(1, 20));
}

// The pages fetched while scrolling are kept for the listing: asking for the
// same listing again keeps them, so fewer pages remain to fetch.
TEST_F(IndexSessionTest, SameListingKeepsThePagesAlreadyShown) {
  EXPECT_EQ(max_page(page("/index.html?category=1")), 4);
  page("/page.html?page=1");
  page("/page.html?page=2");
  EXPECT_EQ(max_page(page("/index.html?category=1")), 2);
  // Another listing starts afresh.
  page("/index.html?category=3");
  EXPECT_EQ(max_page(page("/index.html?category=1")), 4);
}

// After a write the page shows what a page read afresh shows: the images
// it kept while the write left them and their places alone, else read
// anew (a shown image retitled, an image before the page gone from the
// album, so that the page's images move up).
TEST_F(IndexSessionTest, ShownImagesAfterAWriteAreThoseReadAfresh) {
  const struct {
    const char* what;
    const char* write;
    std::vector<int> ids;
    const char* shown;  // a text the page shows after the write
  } cases[] = {
      {"an image elsewhere retitled", "method=batch.title&photos=5&title=Elsewhere",
       id_range(101, 20), nullptr},
      {"a shown image retitled", "method=batch.title&photos=105&title=Retitled", id_range(101, 20),
       "Retitled"},
      {"an image before the page gone from the album",
       "method=batch.dissociate&photos=50&dissociate=1", id_range(102, 20), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "/index.html?category=1&start=100";
    page(path);
    ASSERT_EQ(post("/ws.php", c.write).body, "ok");
    const std::string after = page(path);
    EXPECT_EQ(picture_ids(after), c.ids);
    if (c.shown != nullptr) {
      EXPECT_NE(after.find(c.shown), std::string::npos);
    }
    // The same page once the session is emptied.
    lib.select_gallery("private");
    lib.select_gallery("public");
    EXPECT_EQ(after, page(path));
  }
}

// A gallery switch and a cover edit empty the index session, so the next
// request rebuilds its listing from the first page.
TEST_F(IndexSessionTest, GallerySwitchAndCoverEditResetTheSession) {
  page("/index.html?category=1");
  page("/page.html?page=1");
  EXPECT_EQ(max_page(page("/index.html?category=1")), 3);
  lib.select_gallery("private");
  lib.select_gallery("public");
  EXPECT_EQ(max_page(page("/index.html?category=1")), 4);

  page("/page.html?page=1");
  const LoadedLibrary::Reply cover = post("/lgc_edit_coi.html?reset=1&id=x", "");
  EXPECT_EQ(cover.body, "fail");  // not an image id: nothing is changed
  EXPECT_EQ(max_page(page("/index.html?category=1")), 4);
}

// Each tab goes on with its own listing while scrolling. The session keeps
// only the listing built last, yet the thumbnail pages a page fetches name
// the listing that page shows (its script's data-listing): they continue in
// the order the page's sort box marks, whatever another tab, a picture page
// of another listing or the other gallery did in between.
TEST_F(IndexSessionTest, FetchedPagesGoOnWithTheirPagesListing) {
  struct Case {
    const char* shown;  // the page that scrolls
    int marked;         // its sort box entry
    std::vector<int> first;
    const char* between;    // another tab's request; "private" for the other gallery's
    std::vector<int> next;  // the page's page 1
  };
  const Case cases[] = {
      {"category=1&image_order=2", 2, id_range(250, 20, -1), "/index.html?category=1&image_order=0",
       id_range(230, 20, -1)},
      {"category=1&image_order=0", 0, id_range(1, 20), "/index.html?category=1&image_order=2",
       id_range(21, 20)},
      {"category=1&image_order=2", 2, id_range(250, 20, -1), "/index.html?recent_pics=1",
       id_range(230, 20, -1)},
      {"category=1&image_order=2", 2, id_range(250, 20, -1), "/picture.html?category=3&id=255",
       id_range(230, 20, -1)},
      {"category=1&image_order=2", 2, id_range(250, 20, -1), "private", id_range(230, 20, -1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + " then " + c.between);
    page("/index.html?category=3");  // nothing kept of the case before
    const std::string shown = page(std::string("/index.html?") + c.shown);
    EXPECT_EQ(marked_sort_entry(shown), c.marked);
    EXPECT_EQ(picture_ids(shown), c.first);
    const std::string stamp = attribute_of(shown, "thumbnailscript", "data-listing");
    ASSERT_FALSE(stamp.empty());
    if (std::string(c.between) == "private") {
      lib.select_gallery("private");
      lib.get(std::string(kPrivateUrl) + "/index.html?category=3");
      lib.select_gallery("public");
    } else {
      get(c.between);
    }
    EXPECT_EQ(picture_ids(page("/page.html?page=1&listing=" + stamp)), c.next);
    std::vector<int> after = c.next;
    for (int& id : after) id += 20 * (c.next[1] - c.next[0]);
    EXPECT_EQ(picture_ids(page("/page.html?page=2&listing=" + stamp)), after);
    // The listing is the kept one again, with the three pages the tab shows.
    std::vector<int> all = c.first;
    all.insert(all.end(), c.next.begin(), c.next.end());
    all.insert(all.end(), after.begin(), after.end());
    const std::string again = page(std::string("/index.html?") + c.shown);
    EXPECT_EQ(picture_ids(again), all);
    EXPECT_EQ(max_page(again), 2);
    EXPECT_EQ(attribute_of(again, "thumbnailscript", "data-listing"), stamp);
  }
}

// A stamp that names no remembered listing, or another gallery's, gets no
// thumbnails rather than those of the listing kept.
TEST_F(IndexSessionTest, UnknownListingGetsNoPages) {
  const std::string stamp =
      attribute_of(page("/index.html?category=1"), "thumbnailscript", "data-listing");
  ASSERT_FALSE(stamp.empty());
  for (const char* asked : {"0", "12abc", "-1", "99999999999999999999"}) {
    EXPECT_EQ(page(std::string("/page.html?page=1&listing=") + asked), " ") << asked;
  }
  lib.select_gallery("private");
  const LoadedLibrary::Reply other =
      lib.get(std::string(kPrivateUrl) + "/page.html?page=1&listing=" + stamp);
  EXPECT_TRUE(picture_ids(other.body).empty()) << other.body;
  lib.select_gallery("public");
  // The page's own listing and a request without a stamp still get theirs.
  EXPECT_EQ(picture_ids(page("/page.html?page=1&listing=" + stamp)), id_range(21, 20));
  EXPECT_EQ(picture_ids(page("/page.html?page=2")), id_range(41, 20));
}

// A thumbnail page's items in order: the image ids, a date heading as 0.
std::vector<int> grouping(const std::string& html) {
  static const std::regex item(
      R"(class="item date-heading"|picture\.html\?[^"'\s>]*?(?:&amp;|&)id=(\d+))");
  std::vector<int> items;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), item); it != std::sregex_iterator();
       ++it) {
    const int id = (*it)[1].matched ? std::stoi((*it)[1].str()) : 0;
    if (id == 0 || items.empty() || items.back() != id) items.push_back(id);
  }
  return items;
}

// The date headings of a page fetched while scrolling continue the grouping
// of that page's own listing, whatever listing another tab showed in
// between: no day is headed twice and none is left without its heading.
TEST_F(IndexSessionTest, DateHeadingsGoOnWithTheirPagesListing) {
  // One image an hour, newest first: ids 181 to 204 share one day, so its
  // page 4 starts a day while its page 1 goes on with one.
  const std::string shown = "/index.html?category=1&image_order=5&start=100";
  auto scroll = [&](const std::string& stamp, int page_number) {
    return grouping(page("/page.html?page=" + std::to_string(page_number) + "&listing=" + stamp));
  };
  page("/index.html?category=3");
  const std::string stamp = attribute_of(page(shown), "thumbnailscript", "data-listing");
  ASSERT_FALSE(stamp.empty());
  std::vector<std::vector<int>> alone = {{}};
  for (int p = 1; p <= 4; ++p) alone.push_back(scroll(stamp, p));
  ASSERT_EQ(alone[1].size(), 21u);
  EXPECT_NE(alone[1].front(), 0);
  EXPECT_EQ(alone[4].front(), 0);
  EXPECT_EQ(alone[4][1], 181);

  struct Case {
    int page;             // the page fetched after the other tab's request
    const char* between;  // the other tab's listing
  };
  const Case cases[] = {
      {1, "/index.html?category=3&image_order=5"},    // ends on another day
      {1, "/index.html?category=1&image_order=2"},    // has no headings
      {4, "/index.html?list=181,182&image_order=5"},  // ends on the day that page 4 starts
      {4, "/page.html?page=1"},                       // a page of the kept listing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.between) + " before page " + std::to_string(c.page));
    page("/index.html?category=3");  // nothing kept of the case before
    const std::string again = attribute_of(page(shown), "thumbnailscript", "data-listing");
    for (int p = 1; p < c.page; ++p) scroll(again, p);
    if (std::string(c.between).rfind("/page.html", 0) == 0) {
      const std::string other = attribute_of(page("/index.html?category=1&image_order=5&start=200"),
                                             "thumbnailscript", "data-listing");
      page(std::string(c.between) + "&listing=" + other);
    } else {
      page(c.between);
    }
    EXPECT_EQ(scroll(again, c.page), alone[static_cast<size_t>(c.page)]);
  }
}

// The listings remembered are the last sixteen used: a listing shown again
// or scrolled is kept over one shown once long ago.
TEST_F(IndexSessionTest, RememberedListingsAreTheLastUsed) {
  auto stamp_of = [&](const std::string& query) {
    return attribute_of(page("/index.html?" + query), "thumbnailscript", "data-listing");
  };
  auto other = [](int n) { return "category=1&image_order=2&start=" + std::to_string(n); };
  for (const char* use : {"shown", "scrolled"}) {
    SCOPED_TRACE(use);
    const std::string kept = stamp_of("category=1&image_order=0");
    const std::string first_other = stamp_of(other(1));
    for (int n = 2; n <= 15; ++n) stamp_of(other(n));
    // Sixteen listings so far; the first of them is used again.
    if (std::string(use) == "shown") {
      EXPECT_EQ(stamp_of("category=1&image_order=0"), kept);
    } else {
      EXPECT_EQ(picture_ids(page("/page.html?page=1&listing=" + kept)), id_range(21, 20));
    }
    stamp_of(other(16));
    stamp_of(other(17));
    EXPECT_EQ(picture_ids(page("/page.html?page=2&listing=" + kept)), id_range(41, 20));
    EXPECT_EQ(page("/page.html?page=1&listing=" + first_other), " ");
    // Nothing of this round is kept for the next.
    for (int n = 18; n <= 34; ++n) stamp_of(other(n));
  }
}

// A random listing keeps its drawing: the same request again shows the
// same images, and the picture page, named the listing as the thumbnails
// name it, walks them in the order drawn (a drawing made anew could hold
// the same images in another order).
TEST_F(IndexSessionTest, RandomDrawingIsKeptForItsPages) {
  const std::string shown = page("/index.html?list=1");
  const std::vector<int> drawn = picture_ids(shown);
  ASSERT_EQ(drawn.size(), 15u);
  const std::string stamp = attribute_of(shown, "thumbnailscript", "data-listing");
  ASSERT_FALSE(stamp.empty());
  EXPECT_EQ(page("/page.html?page=1&listing=" + stamp), " ");
  for (size_t i = 0; i < drawn.size(); ++i) {
    const std::string picture =
        get("/picture.html?list=1&id=" + std::to_string(drawn[i]) + "&listing=" + stamp).body;
    EXPECT_NE(picture.find(">" + std::to_string(i + 1) + " / 15</span>"), std::string::npos) << i;
  }
}

}  // namespace
}  // namespace gallery_test
