// The /ws.php methods of the album, tag, upload and deletion forms, through
// the library's exports on a gallery written into its database.
#include "admin/ws/web_service.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "admin/import/import_fixture.h"
#include "entry/page_dispatch.h"
#include "support/listing_library.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

// The type expected for the service's JSON answers as well as for its bare "ok". A GET whose
// method is not matched comes back with a different type.
constexpr char kText[] = "text/plain; charset=utf-8";

class WebServiceTest : public ListingLibraryTest {
 protected:
  // The query is appended as it stands, so a test has to percent-encode its values itself.
  LoadedLibrary::Reply ws_get(const std::string& query) const { return get("/ws.php?" + query); }
  // Query and body are passed separately because the service reads fields from both, and some
  // tests split one call's fields between them.
  LoadedLibrary::Reply ws_post(const std::string& query, const std::string& body) const {
    return post("/ws.php?" + query, body);
  }

  // The album list as (id -> member) look-ups.
  rapidjson::Document album_list() const {
    rapidjson::Document doc;
    doc.Parse(ws_get("method=categories.getAdminList").body.c_str());
    EXPECT_FALSE(doc.HasParseError());
    return doc;
  }
  std::string album_member(const std::string& id, const char* member) const {
    // The document is kept in a local variable because the loop walks references into it. Looping
    // over album_list()["result"] directly would leave them pointing into a destroyed temporary.
    rapidjson::Document doc = album_list();
    for (const auto& album : doc["result"]["categories"].GetArray()) {
      if (id == album["id"].GetString()) return album[member].GetString();
    }
    return "<none>";
  }
};

TEST_F(WebServiceTest, EmptyGalleryAnswersTheCompactLiterals) {
  ASSERT_TRUE(make_gallery(false));
  LoadedLibrary::Reply reply = ws_get("method=categories.getAdminList");
  // With no rows the answer is one line without blanks, unlike the indented form that a filled
  // list gets, so both forms have to be pinned down.
  EXPECT_EQ(reply.body, "{\"stat\":\"ok\",\"result\":{\"categories\":[]}}");
  EXPECT_EQ(reply.type, kText);
  EXPECT_EQ(ws_get("method=tags.getAdminList&format=json").body,
            "{\"stat\":\"ok\",\"result\":{\"tags\":[]}}");
}

TEST_F(WebServiceTest, MethodsAreMatchedExactly) {
  ASSERT_TRUE(make_gallery(true));
  // Another letter case, an empty name, no method at all and a known name with a letter appended
  // are all unmatched. Such a GET still succeeds with result 0, but its body is empty.
  for (const char* query :
       {"method=Categories.getAdminList", "method=", "x=1", "method=categories.getAdminListX"}) {
    LoadedLibrary::Reply reply = ws_get(query);
    EXPECT_EQ(reply.result, 0) << query;
    EXPECT_EQ(reply.body, "") << query;
    EXPECT_EQ(reply.type, "application/x-javascript") << query;
  }
  // A posted method the service does not know answers "ok"; the query's
  // method wins over the body's.
  EXPECT_EQ(ws_post("", "method=categories.deleteRepresentative").body, "ok");
  EXPECT_EQ(ws_post("", "method=categories.deleteRepresentative").type, kText);
  LoadedLibrary::Reply reply = ws_post("method=categories.add", "method=nothing&name=Q");
  EXPECT_NE(reply.body.find("\"info\": \"Q\""), std::string::npos) << reply.body;
}

TEST_F(WebServiceTest, AlbumListGivesFullNamesCountsAndPrettyJson) {
  ASSERT_TRUE(make_gallery(true));
  const std::string body = ws_get("method=categories.getAdminList").body;
  // Pretty-printed with four blanks, "stat" first, members in order.
  EXPECT_EQ(body.rfind("{\n    \"stat\": \"ok\",\n    \"result\": {\n        \"categories\": [", 0),
            0u)
      << body;
  // uppercats holds the ids from the top album down to this one, and fullname is the same path in
  // names: 1,2,3 is Travel/Italy/Rome. The count 10 is a string here.
  EXPECT_NE(body.find("\"id\": \"3\",\n"
                      "                \"name\": \"Rome\",\n"
                      "                \"comment\": \"\",\n"
                      "                \"uppercats\": \"1,2,3\",\n"
                      "                \"global_rank\": \"\",\n"
                      "                \"dir\": \"\",\n"
                      "                \"status\": \"public\",\n"
                      "                \"nb_images\": \"10\",\n"
                      "                \"fullname\": \"Travel/Italy/Rome\"\n"),
            std::string::npos)
      << body;
  EXPECT_EQ(album_member("1", "nb_images"), "250");
  // Album 2 is Italy. It has no images of its own, and the 10 in Rome below it are not added to
  // its count.
  EXPECT_EQ(album_member("2", "nb_images"), "0");
  EXPECT_EQ(album_member("4", "fullname"), "Home");
}

TEST_F(WebServiceTest, TagListGolden) {
  // Set before make_gallery, which writes these rows along with the gallery. The tags come back by
  // name and not by id, so "R&D" with id 2 precedes "sea". Its name tests the escaping too: the
  // quotes get a backslash and the "&" stays as it is.
  extra_rows =
      "insert into _tags (id, name, url_name) values (1, 'sea', 'sea'), (2, 'R&D \"x\"', 'rd');"
      "insert into _image_tag (image_id, tag_id) values (1, 1), (2, 1), (3, 2);";
  ASSERT_TRUE(make_gallery(true));
  EXPECT_EQ(ws_get("method=tags.getAdminList").body,
            "{\n"
            "    \"stat\": \"ok\",\n"
            "    \"result\": {\n"
            "        \"tags\": [\n"
            "            {\n"
            "                \"id\": \"2\",\n"
            "                \"name\": \"R&D \\\"x\\\"\",\n"
            "                \"nb_images\": \"1\"\n"
            "            },\n"
            "            {\n"
            "                \"id\": \"1\",\n"
            "                \"name\": \"sea\",\n"
            "                \"nb_images\": \"2\"\n"
            "            }\n"
            "        ]\n"
            "    }\n"
            "}");
}

TEST_F(WebServiceTest, AddAlbumStoresTheNameAsTyped) {
  ASSERT_TRUE(make_gallery(true));
  // The name decodes to " R&D <best> /"x" ". The outer blanks, the slash and the quotes are
  // removed, while "&", "<" and ">" are stored without HTML escaping, giving "R&D <best> x". The
  // empty parent asks for a top-level album. The gallery starts with four albums, so the new id is
  // 5, and here it is a JSON number.
  LoadedLibrary::Reply reply =
      ws_post("format=json", "method=categories.add&name=+R%26D+%3Cbest%3E+%2F%22x%22+&parent=");
  EXPECT_EQ(reply.type, kText);
  EXPECT_EQ(reply.body,
            "{\n"
            "    \"stat\": \"ok\",\n"
            "    \"result\": {\n"
            "        \"info\": \"R&D <best> x\",\n"
            "        \"id\": 5\n"
            "    }\n"
            "}");
  // Read back through the list, to show that the name was stored in this form and not merely
  // echoed in the reply.
  EXPECT_EQ(album_member("5", "name"), "R&D <best> x");
  // A top-level album's uppercats holds nothing but its own id.
  EXPECT_EQ(album_member("5", "uppercats"), "5");

  // Under a parent: below it in the tree.
  reply = ws_post("", "method=categories.add&name=Florence&parent=2");
  EXPECT_NE(reply.body.find("\"id\": 6"), std::string::npos) << reply.body;
  EXPECT_EQ(album_member("6", "fullname"), "Travel/Italy/Florence");

  // Refused: nothing but stripped characters, a parent that is no album.
  for (const char* body :
       {"method=categories.add&name=+%22%2F%3A+", "method=categories.add",
        "method=categories.add&name=Lost&parent=99", "method=categories.add&name=Lost&parent=x"}) {
    // The first name decodes to blanks, a quote, a slash and a colon, so nothing is left of it.
    // The second body has no name at all. The refusal here is "err", while other methods in these
    // tests answer "error".
    EXPECT_EQ(ws_post("", body).body, "{\n    \"stat\": \"err\"\n}") << body;
  }
  // The four albums of the gallery plus the two accepted ones: none of the refused requests left a
  // row behind.
  EXPECT_EQ(album_list()["result"]["categories"].Size(), 6u);
}

TEST_F(WebServiceTest, RefreshRepresentativePicksAnotherImage) {
  ASSERT_TRUE(make_gallery(true));
  // The current representative, 251, travels in the query and the album in the body. The new one
  // has to differ from it, and its id may not be below kRomeFirst.
  LoadedLibrary::Reply reply =
      ws_post("method=categories.refreshRepresentative&representative=251", "category_id=3");
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_FALSE(doc.HasParseError()) << reply.body;
  ASSERT_STREQ(doc["stat"].GetString(), "ok") << reply.body;
  const std::string photo = doc["result"]["photo"].GetString();
  EXPECT_NE(photo, "251");
  const int id = std::stoi(photo);
  EXPECT_GE(id, kRomeFirst);
  EXPECT_EQ(doc["result"]["url"].GetString(), "./admin.html?page=box&id=" + photo);
  EXPECT_EQ(doc["result"]["src0"].GetString(), "./admin.html?page=photo&photo=" + photo);
  EXPECT_STREQ(doc["result"]["ext"].GetString(), "jpg");
  // Members in their order.
  const char* const kOrder[] = {"ext", "photo", "duration", "src", "src0", "ori", "url"};
  size_t i = 0;
  // RapidJSON keeps members in the order they were written, so walking the object checks the order
  // of the text itself.
  for (const auto& member : doc["result"].GetObject()) {
    // Checked before kOrder is read, so an eighth member ends the test instead of reading past the
    // array.
    ASSERT_LT(i, 7u);
    EXPECT_STREQ(member.name.GetString(), kOrder[i++]);
  }
  // An album without images has no other image.
  EXPECT_EQ(ws_post("method=categories.refreshRepresentative", "category_id=4").body,
            "{\n    \"stat\": \"error\"\n}");
}

TEST_F(WebServiceTest, AssociatedAlbumsAnswerOnceForTheSameSet) {
  ASSERT_TRUE(make_gallery(true));
  // Albums that directly hold one of the two photos are listed, under their full path. Italy lies
  // between Travel and Rome but holds neither photo, so it is absent.
  const std::string expected =
      "{\n"
      "    \"stat\": \"ok\",\n"
      "    \"result\": [\n"
      "        {\n"
      "            \"id\": \"1\",\n"
      "            \"name\": \"Travel\"\n"
      "        },\n"
      "        {\n"
      "            \"id\": \"3\",\n"
      "            \"name\": \"Travel/Italy/Rome\"\n"
      "        }\n"
      "    ]\n"
      "}";
  EXPECT_EQ(ws_post("", "method=categories.associated&photos=252,1").body, expected);
  // The same set asked for again is answered with an error, because the service remembers it
  // between requests. The two calls must therefore stay in this order, with nothing else asked in
  // between.
  EXPECT_EQ(ws_post("", "method=categories.associated&photos=252,1").body,
            "{\n    \"stat\": \"error\"\n}");
  // A photo that is in no album gives the error and not an empty list.
  EXPECT_EQ(ws_post("", "method=categories.associated&photos=9999").body,
            "{\n    \"stat\": \"error\"\n}");
}

TEST_F(WebServiceTest, DeleteImageTakesExactlyOneId) {
  // Image 300 belongs to no album and has a file: a refused id must never
  // reach it (an empty id list names every orphan).
  extra_rows =
      "insert into _images (id, file, path, ext) values"
      " (300, 'o.jpg', '/_upload/2020/o.jpg', 'jpg');";
  ASSERT_TRUE(make_gallery(true));
  const fs::path folder = fs::path(lib.root()) / "data/public/_upload/2020";
  // The folder has to exist first, as opening an ofstream does not create directories.
  // IMG_0005.jpg and IMG_0006.jpg are the files of images 5 and 6, put on disk so the test can see
  // which one a deletion takes.
  fs::create_directories(folder);
  std::ofstream(folder / "o.jpg") << "x";
  std::ofstream(folder / "IMG_0005.jpg") << "x";
  std::ofstream(folder / "IMG_0006.jpg") << "x";

  // A list, a word, an empty value and a negative number are each refused whole: "5,6" must not
  // delete image 5 by reading just its first number.
  for (const char* id : {"5,6", "x", "", "-5"}) {
    LoadedLibrary::Reply reply = ws_get(std::string("method=delete.images&id=") + id);
    // A refusal is an HTML list and not JSON. Searching backwards from position 0 can match at the
    // start alone, so this is a prefix test.
    EXPECT_EQ(reply.body.rfind("<ul><li>", 0), 0u) << id << ": " << reply.body;
  }
  EXPECT_TRUE(fs::exists(folder / "o.jpg"));
  EXPECT_TRUE(fs::exists(folder / "IMG_0005.jpg"));
  // The files could survive while the database row was lost, so the album's count is checked as
  // well.
  EXPECT_EQ(album_member("1", "nb_images"), "250");

  EXPECT_EQ(ws_get("method=delete.images&id=5").body, "ok");
  EXPECT_FALSE(fs::exists(folder / "IMG_0005.jpg"));
  EXPECT_TRUE(fs::exists(folder / "IMG_0006.jpg"));
  // One image fewer than the 250 before: the deletion reached the database as well as the disk.
  EXPECT_EQ(album_member("1", "nb_images"), "249");

  // The orphans go with their files, the others stay.
  EXPECT_EQ(ws_get("method=delete_orphans").body, "ok");
  EXPECT_FALSE(fs::exists(folder / "o.jpg"));
  EXPECT_TRUE(fs::exists(folder / "IMG_0006.jpg"));
  EXPECT_EQ(ws_get("method=empty_caddie").body, "ok");
}

TEST_F(WebServiceTest, UploadCompleteListsTheAlbumsCounts) {
  ASSERT_TRUE(make_gallery(true));
  // Album 99 does not exist and is left out without failing the request. The label is the album's
  // own name, not its full path as in the album list.
  EXPECT_EQ(ws_get("method=upload.complete&id=3,99&ids=251").body,
            "{\n"
            "    \"stat\": \"ok\",\n"
            "    \"result\": [\n"
            "        {\n"
            "            \"cat_id\": \"3\",\n"
            "            \"nb_photos\": \"10\",\n"
            "            \"label\": \"Rome\"\n"
            "        }\n"
            "    ]\n"
            "}");
  // When none of the ids is an album the answer is still "ok", with an empty result.
  EXPECT_EQ(ws_get("method=upload.complete&id=99").body,
            "{\n    \"stat\": \"ok\",\n    \"result\": []\n}");
  rapidjson::Document doc;
  doc.Parse(ws_get("method=upload.complete&id=").body.c_str());
  // An empty id asks for every album, and this gallery has four.
  EXPECT_EQ(doc["result"].Size(), 4u);
  // An album without a folder has nothing pending and is not scanned.
  EXPECT_EQ(ws_get("method=upload.pending&id=3").body, "{\n    \"stat\": \"error\"\n}");
  // An album id that does not exist gets the same error as an album without a folder.
  EXPECT_EQ(ws_get("method=upload.pending&id=77").body, "{\n    \"stat\": \"error\"\n}");
}

// The album list counts an album's images as the database holds them, also
// while an import run is under way and the album cache is not yet emptied.
class WebServiceImportTest : public ImportFixture {
 protected:
  std::string nb_images(const std::string& album_id) {
    gallery::PageRequest request;
    request.path = "/ws.php";
    request.query = "method=categories.getAdminList";
    gallery::PageReply reply;
    EXPECT_EQ(gallery::dispatch_get(request, &reply), 0);
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    if (!doc.IsObject() || !doc.HasMember("result")) return "<none>";
    for (const auto& album : doc["result"]["categories"].GetArray()) {
      if (album_id == album["id"].GetString()) return album["nb_images"].GetString();
    }
    return "<none>";
  }
};

TEST_F(WebServiceImportTest, AlbumListCountsImportsBeforeTheRunCompletes) {
  EXPECT_EQ(nb_images("1"), "0");
  // At this point album 1 has no images, so a list counted from this cache would still say 0 after
  // the next import.
  gallery::gallery_state().cached_categories();  // as every page of the run fills it
  // Without an album argument the file goes to album 1, as the count that follows shows.
  ASSERT_EQ(member_of(post_file(source("a.jpg", quadrant_jpeg(64, 48))), "stat"), "ok");
  EXPECT_EQ(nb_images("1"), "1");
  ASSERT_EQ(member_of(post_file(source("b.jpg", quadrant_jpeg(64, 48)), "2"), "stat"), "ok");
  ASSERT_EQ(member_of(post_file(source("c.jpg", quadrant_jpeg(48, 64)), "2"), "stat"), "ok");
  // The two later files went to album 2, so album 1 keeps its single image while album 2 counts
  // both, still within the same run.
  EXPECT_EQ(nb_images("1"), "1");
  EXPECT_EQ(nb_images("2"), "2");
}

}  // namespace
}  // namespace gallery_test
