// The picture page and its actions through the library's exports, on the
// listing gallery of support/listing_library.h; what a page cannot show
// (rows that must not be written) in-process on a database of the test's
// own.
#include "site/picture/picture_page.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/gallery_state.h"
#include "support/listing_library.h"
#include "support/picture_library.h"
#include "support/site_page_fixture.h"

namespace gallery_test {
namespace {

constexpr char kJson[] = "text/plain; charset=utf-8";

class PicturePageTest : public PictureLibraryTest {
 protected:
  // A JSON reply of the page, parsed.
  rapidjson::Document json(const std::string& query) const {
    const LoadedLibrary::Reply reply = picture(query);
    EXPECT_EQ(reply.result, 0) << query;
    EXPECT_EQ(reply.type, kJson) << query;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    EXPECT_FALSE(doc.HasParseError()) << reply.body;
    EXPECT_TRUE(doc.IsObject()) << reply.body;
    return doc;
  }

  static std::string stat(const rapidjson::Document& doc) {
    return doc.IsObject() && doc.HasMember("stat") ? doc["stat"].GetString() : "";
  }
  static std::string result(const rapidjson::Document& doc, const char* name) {
    if (!doc.IsObject() || !doc.HasMember("result")) return "<none>";
    const rapidjson::Value& r = doc["result"];
    return r.HasMember(name) ? r[name].GetString() : "<none>";
  }

  // The visit count of an image as a listing of it shows it; the listing
  // `back_to` is then the current one again.
  int hits_of(int image_id, const std::string& back_to) {
    const std::string html = get("/index.html?list=" + std::to_string(image_id)).body;
    listing(back_to);
    const size_t at = html.find("class=\"thumbvisits\">");
    if (at == std::string::npos) return -1;
    return std::atoi(html.c_str() + at + 20);
  }
};

// The listing kept from the index page may be another tab's: the page then
// shows the listing its own address names, and the actions that follow act
// on the photo shown. An address whose listing does not hold the photo
// either leaves the kept listing in place.
TEST_F(PicturePageTest, AddressListingWinsOverAKeptListingWithoutTheImage) {
  struct Case {
    const char* kept;
    const char* address;
    const char* photo;
    const char* id_at_4;  // what the page's actions act on at position 4
  };
  const Case cases[] = {
      {"category=1", "category=3&id=255", "5 / 10", "255"},
      {"category=3", "category=3&id=255", "5 / 10", "255"},
      {"category=1", "category=1&id=5", "5 / 250", "5"},
      {"category=1", "category=3&id=9999", "251 / 250", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kept) + " then " + c.address);
    listing(c.kept);
    const std::string html = picture(c.address).body;
    EXPECT_NE(html.find(std::string(">") + c.photo + "</span>"), std::string::npos);
    EXPECT_EQ(picture("act=get_id&idx=4").body, c.id_at_4);
  }
  // The index page afterwards shows its own listing again.
  listing("category=1");
  EXPECT_EQ(picture("act=get_id&idx=0").body, "1");
}

// The address the index page's thumbnail of `id` links to, as a path.
std::string thumbnail_link(const std::string& html, int id) {
  const std::string end = "&amp;id=" + std::to_string(id) + "\"";
  const size_t at = html.find(end);
  const size_t begin = at == std::string::npos ? at : html.rfind("./picture.html?", at);
  if (begin == std::string::npos) return "";
  std::string link = html.substr(begin + 1, at + end.size() - 1 - begin - 1);
  for (size_t amp = link.find("&amp;"); amp != std::string::npos; amp = link.find("&amp;"))
    link.replace(amp, 5, "&");
  return link;
}

// A search form posted with words to find in the names.
std::string search_body(const std::string& words) {
  return "search_allwords=" + words + "&mode=AND&search_in_name=1&submit=1";
}

// Two tabs: the picture page opened from one tab's thumbnails shows that
// tab's listing, in its order and with its count, whatever listing the other
// tab showed since (an advanced search too, and one that holds the photo as
// well), and its actions act on the photos of that listing.
TEST_F(PicturePageTest, PicturePageShowsTheListingItsThumbnailNames) {
  struct Case {
    const char* shown;    // the tab's listing; a search when it begins with "search:"
    const char* between;  // the other tab's
    int count;            // the tab's listing's count
  };
  const Case cases[] = {
      {"search:photo+12", "search:photo+25", 13},
      {"category=1&image_order=2", "recent_pics=1", 250},
      {"category=3", "category=1", 10},
  };
  auto show = [&](const std::string& view) {
    const LoadedLibrary::Reply reply =
        view.rfind("search:", 0) == 0 ? post("/index.html?search=q", search_body(view.substr(7)))
                                      : get("/index.html?" + view);
    EXPECT_EQ(reply.type, "text/html");
    return reply.body;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + " then " + c.between);
    const std::string html = show(c.shown);
    const std::vector<int> ids = picture_ids(html);
    ASSERT_GE(ids.size(), 5u);
    const std::string stamp = attribute_of(html, "thumbnailscript", "data-listing");
    const std::string link = thumbnail_link(html, ids[3]);
    ASSERT_FALSE(link.empty());
    EXPECT_NE(link.find("listing=" + stamp), std::string::npos) << link;
    // The slideshow of the listing names it as well.
    EXPECT_NE(html.find("listing=" + stamp +
                        "&amp;slideshow=+play-true&amp;id=" + std::to_string(ids[0]) + "\""),
              std::string::npos);
    EXPECT_NE(picture_ids(show(c.between)), ids);

    const std::string shown = get(link).body;
    EXPECT_NE(shown.find(">4 / " + std::to_string(c.count) + "</span>"), std::string::npos);
    EXPECT_NE(shown.find("data-listing=\"" + stamp + "\""), std::string::npos);
    // The viewer pages through the tab's listing, in its order.
    std::vector<int> viewer;
    for (size_t at = shown.find("data-id=\""); at != std::string::npos;
         at = shown.find("data-id=\"", at + 1))
      viewer.push_back(std::atoi(shown.c_str() + at + 9));
    ASSERT_GE(viewer.size(), ids.size());
    viewer.resize(ids.size());
    EXPECT_EQ(viewer, ids);

    // The page's requests name its listing: after another tab's listing they
    // act on the photo the page shows.
    const std::string mine = "&listing=" + stamp;
    show(c.between);
    EXPECT_EQ(result(json("act=get_data&idx=3" + mine), "id"), std::to_string(ids[3]));
    show(c.between);
    picture("act=add_to_favorites&idx=4" + mine);
    show(c.between);
    EXPECT_EQ(picture("act=get_id&idx=2" + mine).body, std::to_string(ids[2]));
    const std::vector<int> favorites = picture_ids(show("favorites=1"));
    EXPECT_NE(std::find(favorites.begin(), favorites.end(), ids[4]), favorites.end());
    picture("act=remove_favorites&idx=4" + mine);
  }
}

// Every act= with its reply.
TEST_F(PicturePageTest, ActionsAndTheirReplies) {
  listing("category=1");
  struct Case {
    const char* query;
    const char* type;
    const char* contains;  // "" for an empty body
  };
  const Case cases[] = {
      {"act=box&id=9", "text/html", "<video"},
      {"act=box&id=8", "text/html", "<audio"},
      {"act=box&id=1", "text/html", ""},
      {"act=box&id=9x", "text/html", ""},
      {"act=box&id=99999", "text/html", ""},
      {"act=get_id", "text/html", "1"},
      {"act=get_id&idx=4", "text/html", "5"},
      {"act=get_id&idx=249", "text/html", "250"},
      {"act=get_id&idx=250", "text/html", "0"},
      {"act=get_id&idx=-1", "text/html", "0"},
      {"act=get_id&idx=abc", "text/html", "1"},
      {"act=get_page", "text/html", "<ul><li><img id=\"box_1\""},
      {"act=get_src&idx=2", kJson, "\"src\": \"public/_upload/2020/IMG_0003.jpg\""},
      {"act=get_data&idx=0", kJson, "\"stat\": \"ok\""},
      {"act=get_data&idx=250", kJson, "\"stat\": \"error\""},
      {"act=get_data&picid=255", kJson, "\"stat\": \"del\""},
      {"act=add_to_caddie&idx=999", "text/html", "data-action=\"add_to_caddie\""},
      {"act=add_to_favorites&idx=999", "text/html", "data-action=\"add_to_favorites\""},
      {"act=remove_favorites&idx=999", "text/html", "data-action=\"remove_favorites\""},
      {"act=set_as_representative&idx=0", "text/html", "data-action=\"set_as_representative\""},
      {"act=set_as_representative&idx=0&category=12a", "text/html",
       "data-action=\"set_as_representative\""},
      {"act=foo", "text/html", "id=\"theImage\""},
      {"act=GET_DATA", "text/html", "id=\"theImage\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const LoadedLibrary::Reply reply = picture(c.query);
    EXPECT_EQ(reply.result, 0);
    EXPECT_EQ(reply.type, c.type);
    if (std::string(c.contains).empty()) {
      EXPECT_EQ(reply.body, "");
    } else if (std::string(c.query).rfind("act=get_id", 0) == 0) {
      EXPECT_EQ(reply.body, c.contains);
    } else {
      EXPECT_NE(reply.body.find(c.contains), std::string::npos) << reply.body.substr(0, 400);
    }
    EXPECT_EQ(reply.body.find("|@translate}"), std::string::npos);
  }
  // The whole list: 250 items, none translated, in list order.
  const std::string whole = picture("act=get_page&page=2").body;
  EXPECT_NE(whole.rfind("id=\"box_250\""), std::string::npos);
  EXPECT_LT(whole.find("id=\"box_9\""), whole.find("id=\"box_10\""));
  EXPECT_EQ(whole.substr(whole.size() - 6), " </ul>");
  // The video item carries its own size and duration; the sound item the
  // fitted size of its (empty) box.
  EXPECT_NE(whole.find("data-id=\"9\" data-width=\"4000\" data-height=\"3000\" "
                       "data-duration=\"01:02:05\""),
            std::string::npos);
  EXPECT_NE(whole.find("data-id=\"8\" data-width=\"0\" data-height=\"0\" data-duration=\"01:35\""),
            std::string::npos);
  // A POST is the GET of the same query; its body is not read.
  EXPECT_EQ(post("/picture.html?act=get_id&idx=4", "act=get_id&idx=7").body, "5");
  EXPECT_EQ(post("/picture.html?act=box&id=9", "").body, picture("act=box&id=9").body);
}

// The detail reply: name, albums, date; the buttons of the image's state;
// the view counted unless the edit box asks; a picture that left the list.
TEST_F(PicturePageTest, DetailReplyAndTheViewCount) {
  listing("category=3");
  const rapidjson::Document doc = json("act=get_data&category=3&idx=4");
  EXPECT_EQ(stat(doc), "ok");
  EXPECT_EQ(result(doc, "id"), "255");
  EXPECT_EQ(result(doc, "name"), "photo 255");
  const std::string detail = result(doc, "detail");
  EXPECT_EQ(detail.rfind("photo 255, Albums <a href=\"./index.html?category=3\" "
                         "class=\"detail_album\">Rome,</a> ",
                         0),
            0u)
      << detail;
  EXPECT_EQ(detail.find("Tags"), std::string::npos);
  EXPECT_EQ(detail.find("|@translate}"), std::string::npos);
  EXPECT_NE(result(doc, "favorite").find("remove_favorites"), std::string::npos);
  EXPECT_NE(result(doc, "caddie").find("add_to_caddie"), std::string::npos);
  EXPECT_NE(result(doc, "representative").find("set_as_representative"), std::string::npos);
  // The object's members in their order.
  std::vector<std::string> names;
  for (auto it = doc["result"].MemberBegin(); it != doc["result"].MemberEnd(); ++it)
    names.push_back(it->name.GetString());
  EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "favorite", "caddie", "representative",
                                             "detail"}));

  // Each detail reply counts a view, except the edit box's (cbox=).
  const int before = hits_of(256, "category=3");
  ASSERT_GE(before, 0);
  json("act=get_data&category=3&idx=5");
  json("act=get_data&category=3&idx=5");
  json("act=get_data&category=3&cbox=1&picid=256");
  EXPECT_EQ(hits_of(256, "category=3"), before + 2);
  // A picture still in the list answers; one that is not answers "del".
  EXPECT_EQ(stat(json("act=get_data&cbox=1&category=3&picid=256")), "ok");
  EXPECT_EQ(stat(json("act=get_data&cbox=1&category=3&picid=5")), "del");
}

// The metadata switch: the mode flips on each request and the details carry
// no buttons. These rows have no files, so the EXIF part stays empty.
TEST_F(PicturePageTest, MetadataSwitchAnswersDetailsWithoutButtons) {
  listing("category=3");
  for (int i = 0; i < 2; ++i) {
    const rapidjson::Document doc = json("act=metadata&idx=1");
    EXPECT_EQ(stat(doc), "ok");
    EXPECT_EQ(result(doc, "id"), "252");
    EXPECT_EQ(result(doc, "favorite"), "");
    EXPECT_EQ(result(doc, "caddie"), "");
    EXPECT_EQ(result(doc, "representative"), "");
    EXPECT_EQ(result(doc, "detail").find("Make:"), std::string::npos);
  }
}

// Favorites and caddie: the button answers the new state, and the next
// listing shows the change.
TEST_F(PicturePageTest, FavoritesAndCaddieChangesShowInTheNextListing) {
  listing("category=3");
  // 252 is no favorite yet.
  LoadedLibrary::Reply added = picture("act=add_to_favorites&idx=1");
  EXPECT_EQ(added.type, "text/html");
  EXPECT_NE(added.body.find("data-action=\"remove_favorites\""), std::string::npos);
  listing("favorites=1");
  EXPECT_EQ(picture_ids(get("/index.html?favorites=1").body), (std::vector<int>{3, 5, 252, 255}));
  // The favorites listing is now the current one; position 0 is image 3.
  EXPECT_NE(picture("favorites=1&id=252").body.find("data-action=\"remove_favorites\""),
            std::string::npos);
  LoadedLibrary::Reply removed = picture("act=remove_favorites&idx=0");
  EXPECT_NE(removed.body.find("data-action=\"add_to_favorites\""), std::string::npos);
  EXPECT_EQ(picture_ids(get("/index.html?favorites=1").body), (std::vector<int>{5, 252, 255}));

  // The caddie: the button becomes its inert form, and the detail reply of
  // the image says so from then on.
  listing("category=3");
  EXPECT_NE(json("act=get_data&category=3&idx=2")["result"]["caddie"].GetString(), std::string());
  EXPECT_NE(std::string(json("act=get_data&category=3&idx=2")["result"]["caddie"].GetString())
                .find("data-action=\"add_to_caddie\""),
            std::string::npos);
  const LoadedLibrary::Reply caddie = picture("act=add_to_caddie&idx=2");
  EXPECT_NE(caddie.body.find("action-done"), std::string::npos);
  EXPECT_EQ(caddie.body.find("<a "), std::string::npos);
  EXPECT_EQ(std::string(json("act=get_data&category=3&idx=2")["result"]["caddie"].GetString())
                .find("<a "),
            std::string::npos);
}

// The album representative: set through the button, seen by the next
// detail reply and by the album's tile.
TEST_F(PicturePageTest, RepresentativeOfTheAlbum) {
  listing("category=3");
  const LoadedLibrary::Reply reply = picture("act=set_as_representative&category=3&idx=3");
  EXPECT_NE(reply.body.find("action-done"), std::string::npos) << reply.body;
  EXPECT_EQ(reply.body.find("<a "), std::string::npos);
  const rapidjson::Document doc = json("act=get_data&category=3&idx=3&cbox=1");
  EXPECT_EQ(std::string(doc["result"]["representative"].GetString()).find("<a "),
            std::string::npos);
  // Another image of the same album is not the representative.
  EXPECT_NE(
      std::string(
          json("act=get_data&category=3&idx=4&cbox=1")["result"]["representative"].GetString())
          .find("set_as_representative"),
      std::string::npos);
}

class PictureActionsTest : public SitePageDbFixture {
 protected:
  void TearDown() override {
    gallery::GalleryState& state = gallery::gallery_state();
    state.result_query = gallery::IndexQuery();
    state.clear_search_cache();
    SitePageDbFixture::TearDown();
  }
};

// Only an album of the gallery gets a cover: any other album id is refused
// before anything is written, since the write would also link the image to
// that album.
TEST_F(PictureActionsTest, RepresentativeOnlyForAnAlbumOfTheGallery) {
  add_album(1, "sea");
  add_image(5);
  link_album(5, 1);
  add_image(6);
  gallery::GalleryState& state = gallery::gallery_state();
  state.result_query.list = "6";
  state.clear_search_cache();
  auto set_cover = [](const std::string& category) {
    gallery::PageRequest request;
    request.path = "/picture.html";
    request.query = "act=set_as_representative&idx=0&category=" + category;
    gallery::PageReply reply;
    EXPECT_EQ(gallery::picture_page().handle_picture_request(request, &reply), 0);
  };
  const std::vector<std::string> before = snapshot();
  for (const char* category : {"0", "99", "", "1x"}) {
    set_cover(category);
    EXPECT_EQ(snapshot(), before) << category;
  }
  set_cover("1");
  EXPECT_EQ(value("select representative_picture_id from _categories where id = 1"), "6");
  EXPECT_EQ(value("select count(*) from _image_category where image_id = 6 and category_id = 1"),
            "1");
}

// The private gallery: while nobody is logged in, the GET gate answers the
// account page instead, and a POST answers nothing and changes nothing.
TEST_F(PicturePageTest, PrivateGalleryIsClosedWithoutLogin) {
  ASSERT_EQ(lib.select_gallery("private"), 0);
  const std::string url = std::string(kPrivateUrl) + "/picture.html?";
  for (const char* query : {"act=get_data&idx=0", "act=add_to_favorites&idx=0", "id=1", ""}) {
    SCOPED_TRACE(query);
    const LoadedLibrary::Reply get_reply = lib.get(url + query);
    EXPECT_EQ(get_reply.body.find("id=\"theImage\""), std::string::npos);
    EXPECT_EQ(get_reply.body.find("\"stat\""), std::string::npos);
    EXPECT_EQ(get_reply.body.find("data-action"), std::string::npos);
    const LoadedLibrary::Reply post_reply = lib.post(url + query, "");
    EXPECT_EQ(post_reply.result, 0);
    EXPECT_EQ(post_reply.body, "");
  }
  // The public gallery is still as it was.
  ASSERT_EQ(lib.select_gallery("public"), 0);
  listing("favorites=1");
  EXPECT_EQ(picture_ids(get("/index.html?favorites=1").body), own_favorites());
}

}  // namespace
}  // namespace gallery_test
