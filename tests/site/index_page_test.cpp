// The index page and the thumbnail pages through the library's exports, on
// the listing gallery of support/listing_library.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/listing_library.h"

namespace gallery_test {
namespace {

class IndexPageTest : public FilledListingTest {};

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

// The first start: the home page says what to do and links to adding photos
// and to the folder import.
TEST_F(EmptyGalleryTest, HomePageSaysHowToAddPhotos) {
  const std::string html = get("/index.html").body;
  EXPECT_EQ(attribute_of(html, "emptyGalleryAdd", "href"), "./admin.html?page=photos_add");
  // A folder import makes its own album: it needs none first.
  EXPECT_EQ(attribute_of(html, "emptyGalleryFolder", "href"), "./admin.html?page=folder");
  EXPECT_NE(html.find("id=\"emptyGallery\""), std::string::npos);
  EXPECT_EQ(html.find("|@translate}"), std::string::npos);
}

// Empty pages say what is empty and what to do.
TEST_F(EmptyGalleryTest, EmptyPagesSayWhatIsEmpty) {
  const struct {
    const char* address;
    const char* id;
    const char* says;
  } cases[] = {
      {"/index.html?tags=all", "tagsNone", "No tag yet."},
      {"/admin.html?page=cat_list", "albumsNone", "No album yet."},
      {"/admin.html?page=stats", "statsNone", "No page seen in this period yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const std::string html = get(c.address).body;
    EXPECT_NE(html.find(std::string("id=\"") + c.id + "\""), std::string::npos) << html;
    EXPECT_NE(html.find(c.says), std::string::npos);
    EXPECT_EQ(html.find("|@translate}"), std::string::npos);
  }
  // The folder import is the way in that needs no album.
  EXPECT_NE(get("/admin.html?page=cat_list")
                .body.find("<a href=\"./admin.html?page=folder\">Import a folder</a></li>"),
            std::string::npos);
}

TEST_F(IndexPageTest, FilledGalleryHomeShowsNoFirstStartHint) {
  EXPECT_EQ(page("/index.html").find("emptyGallery"), std::string::npos);
}

// The add-to dialog's "Go to the album" link enters through "/a.html" of the
// public gallery: the start page with the album that the address names.
TEST_F(IndexPageTest, StartPageAddressKeepsItsAlbum) {
  EXPECT_EQ(picture_ids(page("/a.html?fromviewer=pub&category=3")), id_range(kRomeFirst, 10));
  EXPECT_TRUE(picture_ids(page("/a.html")).empty());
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
    const LoadedLibrary::Reply reply = lib.get(std::string(kPrivateUrl) + "/index.html?" + query);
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
