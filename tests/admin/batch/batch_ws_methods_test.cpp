// The batch manager through the library's exports, on the shared test media:
// the page, the slider reply, each batch action of the web service and its
// effect on the listings and the stored files, the unit view's edits, and
// the state's reset at a gallery switch.
#include "admin/batch/batch_ws_methods.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "support/loaded_library.h"
#include "support/test_media_fixture.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

// Exercises the batch manager from outside, by sending URLs to the loaded library and reading the
// replies. SetUp() fills a gallery with the shared media, and the tests then compare two views of
// it: set_of() reads the ids a page shows, and ids_in() works out the expected ids from the
// fixture's own records. The library remembers the current filter between requests, so a from=1
// link fixes the set which later unit, paging or form requests work on. Effects on disk are
// checked through the file paths kept in media_.
class BatchExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on a
    // loaded and filled library.
    ASSERT_TRUE(lib_.loaded()) << lib_.error();
    std::string error;
    ASSERT_EQ(fill_loaded_library(lib_, &media_, &error), 0) << error;
  }

  // The path starts with a slash and is already URL-encoded; the helper only puts the host in
  // front.
  LoadedLibrary::Reply get(const std::string& path_and_query) {
    return lib_.get("http://public.localhost:47800" + path_and_query);
  }
  LoadedLibrary::Reply post(const std::string& path_and_query, const std::string& body) {
    return lib_.post("http://public.localhost:47800" + path_and_query, body);
  }
  // The method name travels in the query and its arguments in the form body. The content type is
  // checked on each call, so tests only compare the body.
  std::string ws_post(const std::string& method, const std::string& body) {
    LoadedLibrary::Reply r = post("/ws.php?method=" + method, body);
    EXPECT_EQ(r.type, "text/plain; charset=utf-8") << method;
    return r.body;
  }
  // The ids of the set a batch manager page shows (its element_ids field).
  static std::set<std::string> set_of(const std::string& page) {
    std::set<std::string> ids;
    const size_t field = page.find("name=\"element_ids\"");
    // No field and an empty list both give an empty set.
    if (field == std::string::npos) return ids;
    const size_t at = page.find("value=\"", field) + 7;
    std::string list = page.substr(at, page.find('"', at) - at);
    size_t start = 0;
    // For 3,1 the first pass takes 3 and moves start to 2; the second finds no comma, takes 1 and
    // moves start past the end. An empty list never enters the loop.
    while (start < list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      ids.insert(list.substr(start, comma - start));
      start = comma + 1;
    }
    return ids;
  }
  // Expected ids as the media were imported. They come from the fixture's records, so they do not
  // follow links that a test adds or removes later.
  std::set<std::string> ids_in(const std::string& album_key) {
    std::set<std::string> ids;
    const int64_t album = media_.album(album_key)->id;
    for (const MediaItem& item : media_.items)
      if (item.imported && std::count(item.albums.begin(), item.albums.end(), album))
        ids.insert(std::to_string(item.id));
    return ids;
  }
  // This is an entry link, so besides returning the page it replaces the library's current batch
  // filter. A test that depends on an earlier set must not call it in between.
  std::string album_page(const std::string& album_key) {
    return get("/admin.html?page=batch_manager&from=1&filter=album&album=" +
               std::to_string(media_.album(album_key)->id))
        .body;
  }

  LoadedLibrary lib_;
  // Filled by SetUp(). Items that were not imported stay in the list, which is why loops over it
  // check imported first.
  TestGallery media_;
};

TEST_F(BatchExportsTest, ThePageShowsTheSetOfItsEntryLink) {
  LoadedLibrary::Reply page = get("/admin.html?page=batch_manager&from=1&filter=album&album=" +
                                  std::to_string(media_.album("family")->id));
  EXPECT_EQ(page.result, 0);
  EXPECT_EQ(page.type, "text/html");
  EXPECT_EQ(set_of(page.body), ids_in("family"));
  // Framed, translated, every thumbnail there, nothing left unfilled.
  EXPECT_NE(page.body.find("id=\"menubar\""), std::string::npos);
  // These three searches look for template syntax that should have been replaced while the page
  // was built.
  EXPECT_EQ(page.body.find("|@translate}"), std::string::npos);
  EXPECT_EQ(page.body.find("{$"), std::string::npos);
  EXPECT_EQ(page.body.find("o='"), std::string::npos);
  for (const std::string& id : ids_in("family"))
    EXPECT_NE(page.body.find("name=\"selection\" value=\"" + id + "\""), std::string::npos) << id;
  // The unit view of the same set.
  LoadedLibrary::Reply unit = get("/admin.html?page=batch_manager&mode=unit&display=50");
  // No from=1 here, so the unit view works on the album filter set by the first request.
  // display=50 puts the edit fields of up to 50 images on the page.
  EXPECT_EQ(set_of(unit.body), ids_in("family"));
  const MediaItem* grey = media_.item("grey_jpeg");
  EXPECT_NE(
      unit.body.find("name=\"name-" + std::to_string(grey->id) + "\" value=\"" + grey->name + "\""),
      std::string::npos);
}

TEST_F(BatchExportsTest, TheSliderReplyListsEveryImageIncludingDatesBefore1970) {
  get("/admin.html?page=batch_manager&from=1&mode=global");
  LoadedLibrary::Reply reply = get("/ws.php?method=batch.slider");
  EXPECT_EQ(reply.type, "text/plain; charset=utf-8");
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(reply.body.c_str()).HasParseError()) << reply.body;
  EXPECT_STREQ(doc["stat"].GetString(), "ok");
  const auto& sliders = doc["result"]["slider_josn"];
  std::set<int> widths;
  for (const auto& v : sliders["widths"]["values"].GetArray()) widths.insert(v.GetInt());
  std::set<std::string> created;
  for (const auto& v : sliders["createdates"]["values"].GetArray()) created.insert(v.GetString());
  // Items that never reached the gallery cannot be in the reply and are skipped.
  for (const MediaItem& item : media_.items) {
    if (!item.imported) continue;
    EXPECT_TRUE(widths.count(item.width)) << item.key;
  }
  // The greyscale portrait was taken in 1968.
  EXPECT_TRUE(created.count("1968-05-01")) << reply.body;
  // Dates written as year, month and day sort as text in time order, so the first element of the
  // set is the earliest date.
  EXPECT_EQ(*created.begin(), std::string(sliders["createdates"]["selected"]["min"].GetString()));
  EXPECT_NE(
      std::string(doc["result"]["slider_dimension"].GetString()).find("data-slider=\"ratios\""),
      std::string::npos);
}

TEST_F(BatchExportsTest, TagsAddedToTwoImagesShowOnTheVisitorsListing) {
  const MediaItem* a = media_.item("jpeg_orientation_5");
  const MediaItem* b = media_.item("jpeg_orientation_6");
  const std::string photos = std::to_string(a->id) + "," + std::to_string(b->id);
  // The page's script encodes the commas of the list.
  EXPECT_EQ(
      ws_post("batch.add_tags", "photos=" + std::to_string(a->id) + "%2C" + std::to_string(b->id) +
                                    "&add_tags=Gl%C3%A4tscher+%26+Co"),
      "ok");
  // The new tag lists exactly those two images, and the visitor's start page
  // and the album's listing show it among their tags.
  get("/admin.html?page=batch_manager&from=1&mode=global");
  // The from=1 request before this clears older conditions, and the form then searches for the tag
  // by name. %C3%A4 is the UTF-8 form of the letter ä.
  const std::string tagged =
      post("/admin.html?page=batch_manager&mode=global", "filter_search_use=on&q=Gl%C3%A4tscher")
          .body;
  EXPECT_EQ(set_of(tagged), (std::set<std::string>{std::to_string(a->id), std::to_string(b->id)}));
  // The hex escape ends after A4 because t is not a hex digit. The ampersand typed into the tag
  // must arrive escaped.
  EXPECT_NE(get("/index.html").body.find("Gl\xC3\xA4tscher &amp; Co"), std::string::npos);
  const std::string listing =
      get("/index.html?category=" + std::to_string(media_.album("alps")->id)).body;
  EXPECT_NE(listing.find("Gl\xC3\xA4tscher &amp; Co"), std::string::npos);
}

// The steps build on each other: the image starts in sea, joins family, leaves it, moves there and
// moves back, so a changed step alters what the later ones see.
TEST_F(BatchExportsTest, EachActionChangesTheSetsItShouldChange) {
  const std::string sea = std::to_string(media_.album("sea")->id);
  const std::string family = std::to_string(media_.album("family")->id);
  const MediaItem* x = media_.item("jpeg_orientation_3");  // in sea
  const std::string id = std::to_string(x->id);
  const std::set<std::string> one{id};

  // Associating adds a link and keeps the old one, so both albums show the image afterwards.
  EXPECT_EQ(ws_post("batch.associate", "photos=" + id + "&associate=" + family), "ok");
  EXPECT_TRUE(set_of(album_page("family")).count(id));
  EXPECT_TRUE(set_of(album_page("sea")).count(id));
  EXPECT_EQ(ws_post("batch.dissociate", "photos=" + id + "&dissociate=" + family), "ok");
  EXPECT_FALSE(set_of(album_page("family")).count(id));
  // Moving also removes the link to sea, which is the difference from associate.
  EXPECT_EQ(ws_post("batch.move", "photos=" + id + "&associate=" + family), "ok");
  EXPECT_TRUE(set_of(album_page("family")).count(id));
  EXPECT_FALSE(set_of(album_page("sea")).count(id));
  // Puts the image back in sea, so that the check of that album further down would notice its
  // deletion.
  EXPECT_EQ(ws_post("batch.move", "photos=" + id + "&associate=" + sea), "ok");

  // Titles and authors are stored as typed, stripped of the forbidden
  // characters; the remove box wins over a typed text.
  EXPECT_EQ(ws_post("batch.title", "photos=" + id + "&title=R%26D+%3Cb%3E+%2F+%22x%22+"), "ok");
  get("/admin.html?page=batch_manager&from=1&batch=" + id + "&mode=unit");
  std::string unit = get("/admin.html?page=batch_manager&mode=unit").body;
  // The typed title is R&D <b> / "x" with a space at the end. The slash and the quotes are
  // dropped, which leaves two spaces before x, and the last space is trimmed. The markup
  // characters are stored and only escaped on the page.
  EXPECT_NE(unit.find("value=\"R&amp;D &lt;b&gt;  x\""), std::string::npos);
  EXPECT_EQ(ws_post("batch.author", "photos=" + id + "&author=Ann&remove_author=on"), "ok");
  EXPECT_EQ(ws_post("batch.author", "photos=" + id + "&author=O%27Hara"), "ok");
  unit = get("/admin.html?page=batch_manager&mode=unit").body;
  // The apostrophe of O'Hara is among the characters removed, so the stored name is OHara.
  EXPECT_NE(unit.find("name=\"author-" + id + "\" value=\"OHara\""), std::string::npos);

  // The caddie is the user's own.
  EXPECT_EQ(ws_post("batch.add_to_caddie", "photos=" + id), "ok");
  EXPECT_EQ(set_of(get("/admin.html?page=batch_manager&from=1&filter=caddie").body), one);
  EXPECT_EQ(get("/ws.php?method=empty_caddie").body, "ok");
  EXPECT_EQ(set_of(get("/admin.html?page=batch_manager&from=1&filter=caddie").body),
            std::set<std::string>{});

  // An empty or hostile photo list changes nothing and answers "ok".
  const std::set<std::string> before = set_of(album_page("sea"));
  // The id of family is appended to each body. It is the album in the first, the last digits of a
  // longer number in the second, and the photo list in the third, which names no album at all.
  for (const char* body : {"photos=&associate=", "photos=x&associate=1", "photos="})
    EXPECT_EQ(ws_post("batch.move", std::string(body) + family), "ok") << body;
  EXPECT_EQ(ws_post("batch.delete", "photos="), "ok");
  EXPECT_EQ(ws_post("batch.delete", "photos=1)%20or%20(1=1"), "ok");
  // A NUL refuses the whole list: "<id>%00" is not the id.
  EXPECT_EQ(ws_post("batch.delete", "photos=" + id + "%00"), "ok");
  // The first entry is a valid id, yet the NUL at the end still stops the whole list, so the image
  // is not deleted.
  EXPECT_EQ(ws_post("batch.delete", "photos=" + id + "%2C" + id + "%00"), "ok");
  EXPECT_EQ(set_of(album_page("sea")), before);
  for (const MediaItem& item : media_.items)
    if (item.imported) {
      EXPECT_TRUE(fs::exists(item.stored_file)) << item.key;
    }
}

// Links go only to albums that exist, and associate links only photos that
// exist: otherwise nothing is written and the reply says "fail".
TEST_F(BatchExportsTest, UnknownAlbumsAndPhotosAreRefused) {
  const std::string sea = std::to_string(media_.album("sea")->id);
  const std::string family = std::to_string(media_.album("family")->id);
  const std::string id = std::to_string(media_.item("jpeg_orientation_3")->id);  // in sea
  // The album list page is kept as text, so that one comparison later covers all that it prints
  // about the albums.
  const std::string lists = get("/admin.html?page=cat_list").body;
  const std::set<std::string> in_sea = set_of(album_page("sea"));
  const std::set<std::string> in_family = set_of(album_page("family"));
  // Here the method name is part of the body. The cases are an album that does not exist, for both
  // associate and move, an album that is no number, an unknown photo, and a known photo next to an
  // unknown one, which must not be linked on its own.
  for (const std::string& body :
       {"method=batch.associate&photos=" + id + "&associate=999999",
        "method=batch.move&photos=" + id + "&associate=999999",
        "method=batch.associate&photos=" + id + "&associate=x" + family,
        "method=batch.associate&photos=999999&associate=" + family,
        "method=batch.associate&photos=" + id + "%2C999999&associate=" + family}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(post("/ws.php", body).body, "fail");
    // For the move this shows that the old link is not removed before the target album has been
    // found to exist.
    EXPECT_EQ(set_of(album_page("sea")), in_sea);
    EXPECT_EQ(set_of(album_page("family")), in_family);
    EXPECT_EQ(get("/admin.html?page=cat_list").body, lists);  // every count as it was
  }
  // Known ones still link; dissociating from any album writes no link.
  EXPECT_EQ(post("/ws.php", "method=batch.dissociate&photos=" + id + "&dissociate=999999").body,
            "ok");
  EXPECT_EQ(post("/ws.php", "method=batch.associate&photos=" + id + "&associate=" + family).body,
            "ok");
  EXPECT_TRUE(set_of(album_page("family")).count(id));
  EXPECT_TRUE(set_of(album_page("sea")).count(id));
}

TEST_F(BatchExportsTest, DeletingImagesAndOrphansRemovesTheirFiles) {
  const MediaItem* png = media_.item("png");  // in 北京 only
  const MediaItem* large = media_.item("jpeg_large");
  const std::string beijing = std::to_string(media_.album("beijing")->id);
  // Makes the later checks meaningful: a file that was never there would also pass as deleted.
  ASSERT_TRUE(fs::exists(png->stored_file));
  // The image is in this album only, so taking it out makes it an orphan without deleting any
  // file.
  EXPECT_EQ(
      ws_post("batch.dissociate", "photos=" + std::to_string(png->id) + "&dissociate=" + beijing),
      "ok");
  // Exactly one orphan exists before the next call, so delete_orphans has nothing else to remove.
  EXPECT_EQ(set_of(get("/admin.html?page=batch_manager&from=1&filter=no_album").body),
            std::set<std::string>{std::to_string(png->id)});
  EXPECT_EQ(get("/ws.php?method=delete_orphans").body, "ok");
  EXPECT_FALSE(fs::exists(png->stored_file));
  EXPECT_FALSE(fs::exists(png->thumb_file));
  EXPECT_EQ(set_of(get("/admin.html?page=batch_manager&from=1&filter=no_album").body),
            std::set<std::string>{});

  // Deletes directly by id, with no need to take the image out of its albums first.
  EXPECT_EQ(ws_post("batch.delete", "photos=" + std::to_string(large->id)), "ok");
  EXPECT_FALSE(fs::exists(large->stored_file));
  EXPECT_FALSE(fs::exists(large->thumb_file));
  EXPECT_FALSE(fs::exists(large->thumb2_file));
  EXPECT_EQ(set_of(album_page("beijing")), std::set<std::string>{});
  // Images are told apart by address, so png and large have to point into media_.items itself and
  // not to copies.
  for (const MediaItem& item : media_.items)
    if (item.imported && &item != png && &item != large) {
      EXPECT_TRUE(fs::exists(item.stored_file)) << item.key;
    }
}

TEST_F(BatchExportsTest, TheUnitViewStoresTheFieldsOfItsWindowOnly) {
  const std::set<std::string> family = ids_in("family");
  get("/admin.html?page=batch_manager&from=1&filter=album&album=" +
      std::to_string(media_.album("family")->id));
  std::string all;
  // Joins the ids with commas and puts none before the first, in the order of the set, which is
  // that of text: 10 comes before 9.
  for (const std::string& id : family) all += (all.empty() ? "" : ",") + id;
  const std::string first = *family.begin();
  // Taken from the other end of the list, so with at least two images in the album it lies outside
  // a window of one.
  const std::string last = *family.rbegin();
  // The window is the first image only; the last one's fields are ignored.
  std::string body = "element_ids=" + all + "&name-" + first + "=Neuer+Titel&author-" + first +
                     "=Me&description-" + first + "=A+%3Cnote%3E&tags-" + first + "=Winter" +
                     "&name-" + last + "=Ignored";
  LoadedLibrary::Reply page =
      post("/admin.html?page=batch_manager&mode=unit&start=0&display=1", body);
  EXPECT_EQ(page.type, "text/html");
  // Read back with a larger window, so that the last image's fields are on the page and a wrongly
  // stored title would be seen.
  std::string shown = get("/admin.html?page=batch_manager&mode=unit&display=50").body;
  EXPECT_NE(shown.find("name=\"name-" + first + "\" value=\"Neuer Titel\""), std::string::npos);
  EXPECT_NE(shown.find("A &lt;note&gt;</textarea>"), std::string::npos);
  // The tags sit as JSON inside an HTML attribute, hence the escaped quotes.
  EXPECT_NE(shown.find("&quot;name&quot;:&quot;Winter&quot;"), std::string::npos);
  EXPECT_EQ(shown.find("Ignored"), std::string::npos);
  // A window whose fields are missing leaves the image as it was.
  post("/admin.html?page=batch_manager&mode=unit&start=0&display=1", "element_ids=" + all);
  shown = get("/admin.html?page=batch_manager&mode=unit&display=50").body;
  EXPECT_NE(shown.find("value=\"Neuer Titel\""), std::string::npos);
  EXPECT_NE(shown.find("&quot;name&quot;:&quot;Winter&quot;"), std::string::npos);
  // Present fields with an empty tag field drop the tags.
  post("/admin.html?page=batch_manager&mode=unit&start=0&display=1",
       "element_ids=" + all + "&name-" + first + "=Neuer+Titel&author-" + first + "=&description-" +
           first + "=");
  shown = get("/admin.html?page=batch_manager&mode=unit&display=50").body;
  // The last body held a name, an author and a description but no tags field, and that clears the
  // tags. With none of the four fields, as in the request before, they were kept.
  EXPECT_EQ(shown.find("&quot;name&quot;:&quot;Winter&quot;"), std::string::npos);
}

TEST_F(BatchExportsTest, AGallerySwitchForgetsTheHandedOverIds) {
  const std::string id = std::to_string(media_.item("png")->id);
  EXPECT_EQ(set_of(get("/admin.html?page=batch_manager&from=1&batch=" + id).body),
            std::set<std::string>{id});
  // Without from=1 the handed-over id still decides the set, which proves there is something for
  // the switch to forget.
  EXPECT_EQ(set_of(get("/admin.html?page=batch_manager&mode=global").body),
            std::set<std::string>{id});
  // Leaving and coming back ends in the same gallery, so only the switch itself can have reset the
  // state.
  ASSERT_EQ(lib_.select_gallery("private"), 0);
  ASSERT_EQ(lib_.select_gallery("public"), 0);
  // Back in the public gallery the page starts afresh: the last import.
  std::set<std::string> all;
  for (const MediaItem& item : media_.items)
    if (item.imported) all.insert(std::to_string(item.id));
  // All media came in with one fill, so the default set of the last import holds each imported
  // image.
  EXPECT_EQ(set_of(get("/admin.html?page=batch_manager&mode=global").body), all);
}

}  // namespace
}  // namespace gallery_test
