// The index page and the thumbnail pages through the library's exports, on
// the listing gallery of support/listing_library.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/listing_library.h"

namespace gallery_test {
namespace {

class IndexPageTest : public ListingLibraryTest {
 protected:
  void SetUp() override {
    ListingLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(make_gallery(true));
  }

  // GET of an index or thumbnail page that must answer HTML.
  std::string page(const std::string& path_and_query) const {
    LoadedLibrary::Reply reply = get(path_and_query);
    EXPECT_EQ(reply.result, 0) << path_and_query;
    EXPECT_EQ(reply.type, "text/html") << path_and_query;
    return reply.body;
  }
  int max_page(const std::string& html) const {
    const std::string value = attribute_of(html, "thumbnailscript", "data-max-page");
    return value.empty() ? -1 : std::stoi(value);
  }
};

TEST_F(IndexPageTest, HomePageIsTheFrameWithoutListing) {
  const std::string html = page("/index.html");
  EXPECT_NE(html.find("<title>Orvandel</title>"), std::string::npos);
  EXPECT_EQ(attribute_of(html, "theIndex", "id"), "theIndex");
  EXPECT_NE(html.find("data-readonly=\"0\""), std::string::npos);
  // The menubar: specials, quick search with its prompt, the user's entry
  // with the administration link of a gallery that has albums, and no
  // log-out in the public gallery.
  EXPECT_NE(html.find("id=\"menuSpecials\""), std::string::npos);
  EXPECT_NE(attribute_of(html, "qsearchInput", "data-prompt"), "");
  EXPECT_NE(html.find("./admin.html?1\""), std::string::npos);
  EXPECT_EQ(html.find("./a.html"), std::string::npos);
  // No listing, so no thumbnails, no page script and nothing left over.
  EXPECT_TRUE(picture_ids(html).empty());
  EXPECT_EQ(html.find("id=\"thumbnailscript\""), std::string::npos);
  EXPECT_EQ(html.find("{$"), std::string::npos);
  EXPECT_EQ(html.find("|@translate}"), std::string::npos);
  // The same page for "/" and the empty path, and for a POST.
  EXPECT_EQ(page("/"), html);
  EXPECT_EQ(post("/index.html", "").body, html);
  // An act= outside the table composes the page as well.
  EXPECT_EQ(page("/index.html?act=nothing"), html);
}

class EmptyGalleryTest : public ListingLibraryTest {
 protected:
  void SetUp() override {
    ListingLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(make_gallery(false));
  }
};

TEST_F(EmptyGalleryTest, AdministrationLinkOpensAddingPhotos) {
  const LoadedLibrary::Reply reply = get("/index.html");
  EXPECT_EQ(reply.type, "text/html");
  EXPECT_NE(reply.body.find("./admin.html?page=photos_add\""), std::string::npos);
  EXPECT_EQ(get("/page.html?page=1").body, " ");
}

// The first start: the home page says what to do and links to adding photos.
TEST_F(EmptyGalleryTest, HomePageSaysHowToAddPhotos) {
  const std::string html = get("/index.html").body;
  EXPECT_EQ(attribute_of(html, "emptyGalleryAdd", "href"), "./admin.html?page=photos_add");
  EXPECT_NE(html.find("id=\"emptyGallery\""), std::string::npos);
  EXPECT_EQ(html.find("|@translate}"), std::string::npos);
}

TEST_F(IndexPageTest, FilledGalleryHomeShowsNoFirstStartHint) {
  EXPECT_EQ(page("/index.html").find("emptyGallery"), std::string::npos);
}

TEST_F(IndexPageTest, AlbumListingShowsTheFirstPageOfItsBlock) {
  const std::string html = page("/index.html?category=1");
  EXPECT_EQ(picture_ids(html), id_range(1, 20));
  // 250 images: a navigation bar of three blocks, four more pages to fetch.
  EXPECT_NE(html.find("class=\"navigationBar\""), std::string::npos);
  EXPECT_NE(html.find("start=200"), std::string::npos);
  EXPECT_EQ(max_page(html), 4);
  EXPECT_NE(attribute_of(html, "thumbnailscript", "data-row-height"), "");
  EXPECT_EQ(html.find("{$"), std::string::npos);

  // Rome: ten images, one block, no bar, no further page.
  const std::string rome = page("/index.html?category=3");
  EXPECT_EQ(picture_ids(rome), id_range(kRomeFirst, 10));
  EXPECT_EQ(rome.find("class=\"navigationBar\""), std::string::npos);
  EXPECT_EQ(max_page(rome), 0);
}

// The add-to dialog's "Go to the album" link enters through "/a.html" of the
// public gallery: the start page with the album that the address names.
TEST_F(IndexPageTest, StartPageAddressKeepsItsAlbum) {
  EXPECT_EQ(picture_ids(page("/a.html?fromviewer=pub&category=3")), id_range(kRomeFirst, 10));
  EXPECT_TRUE(picture_ids(page("/a.html")).empty());
}

// Pages of 20 at the first, a middle and the last block, and the positions
// that lie outside the list.
TEST_F(IndexPageTest, ThumbnailPagesOfFirstMiddleAndLastBlock) {
  struct Case {
    int start;  // block of the listing
    const char* page;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {0, "1", id_range(21, 20)},     {0, "4", id_range(81, 20)},
      {100, "0", id_range(101, 20)},  {100, "2", id_range(141, 20)},
      {200, "2", id_range(241, 10)},  {200, "3", {}},
      {200, "99", {}},                {0, "-1", {}},
      {0, "abc", {}},                 {0, "99999999999999999999", {}},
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
TEST_F(IndexPageTest, SameListingKeepsThePagesAlreadyShown) {
  EXPECT_EQ(max_page(page("/index.html?category=1")), 4);
  page("/page.html?page=1");
  page("/page.html?page=2");
  EXPECT_EQ(max_page(page("/index.html?category=1")), 2);
  // Another listing starts afresh.
  page("/index.html?category=3");
  EXPECT_EQ(max_page(page("/index.html?category=1")), 4);
}

// A gallery switch and a cover edit empty the index session, so the next
// request rebuilds its listing from the first page.
TEST_F(IndexPageTest, GallerySwitchAndCoverEditResetTheSession) {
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

TEST_F(IndexPageTest, SortOrdersOfTheListing) {
  struct Case {
    const char* order;
    std::vector<int> first;
    int next;  // the first image of the next page
  };
  const std::vector<Case> cases = {
      {"", id_range(1, 20), 21},                      // default: newest created first
      {"&image_order=1", id_range(1, 20), 21},        // file name A to Z
      {"&image_order=2", id_range(250, 20, -1), 230}, // file name Z to A
      {"&image_order=6", id_range(250, 20, -1), 230}, // created, old to new
      {"&image_order=9", {12, 25, 38, 51, 64, 77, 90, 103, 116, 129, 142, 155, 168, 181, 194,
                          207, 220, 233, 246, 11}, 24},  // visits high to low, then id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    EXPECT_EQ(picture_ids(page(std::string("/index.html?category=1") + c.order)), c.first);
    // The next page goes on in the same order.
    const std::vector<int> next = picture_ids(page("/page.html?page=1"));
    ASSERT_EQ(next.size(), 20u);
    EXPECT_EQ(next.front(), c.next);
  }
}

// Favorites are the current user's only, each image once, and "remove all"
// removes all of them, whatever listing was shown before.
TEST_F(IndexPageTest, FavoritesAreTheCurrentUsersOnly) {
  std::vector<int> shown = picture_ids(page("/index.html?favorites=1"));
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, own_favorites());

  page("/index.html?category=3");  // the last listing holds none but 255
  page("/index.html?favorites=1&action=remove_from_favorites");
  EXPECT_TRUE(picture_ids(page("/index.html?favorites=1")).empty());
}

// Search words are the text typed: "R&D" finds "R&D", and the page shows the
// words escaped.
TEST_F(IndexPageTest, QuickSearchUsesTheWordsAsTyped) {
  const std::string found = page("/index.html?q=R%26D");
  EXPECT_EQ(picture_ids(found), std::vector<int>{kSearchImage});
  EXPECT_EQ(attribute_of(found, "qsearchInput", "value"), "R&amp;D");
  EXPECT_EQ(attribute_of(found, "qsearchInput", "data-prompt"), "");

  const std::string none = page("/index.html?q=%3Cb%3E+%7B%24title%7D");
  EXPECT_TRUE(picture_ids(none).empty());
  EXPECT_NE(none.find("&lt;b&gt; &#123;$title}"), std::string::npos);
  EXPECT_EQ(none.find("<b>"), std::string::npos);
}

TEST_F(IndexPageTest, MediaPlayerBox) {
  const LoadedLibrary::Reply sound = get("/index.html?act=box&id=8");
  EXPECT_EQ(sound.type, "text/html");
  EXPECT_NE(sound.body.find("<audio"), std::string::npos);
  EXPECT_NE(sound.body.find("public/_upload/2020/IMG_0008.mp3"), std::string::npos);
  EXPECT_NE(get("/index.html?act=box&id=9").body.find("<video"), std::string::npos);
  for (const char* id : {"1", "9999", "x"}) {
    const LoadedLibrary::Reply none = get(std::string("/index.html?act=box&id=") + id);
    EXPECT_EQ(none.body, "") << id;
    EXPECT_EQ(none.type, "text/html") << id;
  }
}

TEST_F(IndexPageTest, DownloadBoxCountsTheListing) {
  page("/index.html?category=3");
  const LoadedLibrary::Reply box = get("/index.html?act=down_box");
  EXPECT_EQ(box.type, "text/html");
  EXPECT_EQ(attribute_of(box.body, "zipTotal", "id"), "zipTotal");
  EXPECT_NE(box.body.find(">10</span>"), std::string::npos);
  EXPECT_EQ(attribute_of(box.body, "zipStart", "style"), "");

  page("/index.html?q=nothing-at-all");
  const std::string empty = get("/index.html?act=down_box").body;
  EXPECT_NE(empty.find(">0</span>"), std::string::npos);
  EXPECT_EQ(attribute_of(empty, "zipStart", "style"), "display: none;");
}

TEST_F(IndexPageTest, AddToCaddieAnswersTheCaddieButton) {
  page("/index.html?category=3");
  const LoadedLibrary::Reply reply = get("/index.html?act=addcaddie");
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(reply.type, "text/html");
  // The button in its added form: no link to add again.
  EXPECT_NE(reply.body.find("id=\"cmdCaddie\""), std::string::npos) << reply.body;
  EXPECT_EQ(reply.body.find("<a "), std::string::npos) << reply.body;
  EXPECT_EQ(reply.body.find("|@translate}"), std::string::npos);
}

// "square" is saved and stays the box of the listing's later pages too.
TEST_F(IndexPageTest, SquareDisplayKeepsItsBoxOnLaterPages) {
  const std::string first = page("/index.html?category=1&display=square");
  EXPECT_NE(first.find("data-w=\"160\" data-h=\"120\""), std::string::npos);
  EXPECT_EQ(attribute_of(first, "thumbnailscript", "data-row-height"), "120");
  const std::string next = page("/page.html?page=1");
  EXPECT_NE(next.find("data-w=\"160\" data-h=\"120\""), std::string::npos);
  EXPECT_EQ(next.find("data-h=\"144\""), std::string::npos);
  // A later request without display= keeps it.
  EXPECT_EQ(attribute_of(page("/index.html?category=3"), "thumbnailscript", "data-row-height"),
            "120");
}

// The private gallery shows nothing to a visitor who is not logged in, also
// on the two account paths that its gate lets through.
TEST_F(IndexPageTest, PrivateGalleryWithoutUserListsNothing) {
  lib.select_gallery("private");
  for (const char* query : {"act=forgot", "act=smtp"}) {
    const LoadedLibrary::Reply reply =
        lib.get(std::string(kPrivateUrl) + "/index.html?" + query);
    EXPECT_EQ(reply.result, 0) << query;
    EXPECT_EQ(reply.body.find("menubar"), std::string::npos) << query;
  }
  EXPECT_EQ(lib.post(std::string(kPrivateUrl) + "/index.html?act=login", "").body.find("menubar"),
            std::string::npos);
}

}  // namespace
}  // namespace gallery_test

namespace gallery_test {
namespace {

// The archive actions of the index page: progress before any build, and a
// build of a listing whose files are missing (left out) that still names the
// archive by its token.
TEST_F(IndexPageTest, ArchiveActions) {
  LoadedLibrary::Reply progress = get("/index.html?act=process_zip");
  EXPECT_EQ(progress.type, "text/plain; charset=utf-8");
  EXPECT_NE(progress.body.find("\"step\": \"0\""), std::string::npos) << progress.body;

  page("/index.html?category=3");
  const LoadedLibrary::Reply zip = get("/index.html?act=zip");
  EXPECT_EQ(zip.type, "text/plain; charset=utf-8");
  EXPECT_NE(zip.body.find("\"zip\": \"public\\\\temp\\\\output.zip\""), std::string::npos)
      << zip.body;
  EXPECT_NE(zip.body.find("\"stat\""), std::string::npos);

  const LoadedLibrary::Reply cancel = get("/index.html?act=cancel_zip");
  EXPECT_EQ(cancel.body, " ");
}

}  // namespace
}  // namespace gallery_test
