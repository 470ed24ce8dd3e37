// The forms posted to /admin.html: the album list, album moves, the album
// page, the configuration and the folder import list, through the library's
// exports; each shows its page again with its message box.
#include "admin/admin_post.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "admin/import/folder_import_list.h"
#include "base/string_util.h"
#include "media/media_samples.h"
#include "support/listing_library.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

std::string encoded(const std::string& text) { return gallery::escape_url_component(text); }

class AdminPostTest : public ListingLibraryTest {
 protected:
  LoadedLibrary::Reply admin(const std::string& query, const std::string& body) const {
    return post("/admin.html?" + query, body);
  }

  rapidjson::Document albums() const {
    rapidjson::Document doc;
    doc.Parse(get("/ws.php?method=categories.getAdminList").body.c_str());
    EXPECT_FALSE(doc.HasParseError());
    return doc;
  }
  std::string album_member(const std::string& id, const char* member) const {
    rapidjson::Document doc = albums();
    if (!doc.IsObject() || !doc["result"].IsObject()) return "<none>";
    for (const auto& album : doc["result"]["categories"].GetArray()) {
      if (id == album["id"].GetString()) return album[member].GetString();
    }
    return "<none>";
  }
  std::string album_with_name(const std::string& name) const {
    rapidjson::Document doc = albums();
    for (const auto& album : doc["result"]["categories"].GetArray()) {
      if (name == album["name"].GetString()) return album["id"].GetString();
    }
    return "";
  }
};

TEST_F(AdminPostTest, PagesWithoutActionAnswerAnEmptyPage) {
  ASSERT_TRUE(make_gallery(true));
  for (const char* query : {"", "page=", "page=nothing", "page=CAT_LIST", "page=dashboard"}) {
    LoadedLibrary::Reply reply = admin(query, "x=1");
    EXPECT_EQ(reply.result, 0) << query;
    EXPECT_EQ(reply.body, "") << query;
    EXPECT_EQ(reply.type, "text/html") << query;
  }
}

TEST_F(AdminPostTest, NewAlbumsAreStoredAsTypedAndShowTheirBox) {
  ASSERT_TRUE(make_gallery(true));
  get("/admin.html?page=cat_list");  // the album cache filled before the change
  LoadedLibrary::Reply reply =
      admin("page=cat_list&act=submitAdd&parent_id=", "virtual_name=+Tom%27s+%3Cb%3E+%26+Co+");
  // The list that answers already holds the new album.
  EXPECT_NE(reply.body.find("id=\"cat_5\""), std::string::npos);
  EXPECT_EQ(reply.type, "text/html");
  EXPECT_NE(reply.body.find("Virtual album added"), std::string::npos);
  EXPECT_NE(reply.body.find("./admin.html?page=album&amp;category=5&amp;properties=1"),
            std::string::npos);
  EXPECT_NE(reply.body.find("id=\"menubar\""), std::string::npos);  // in its frame
  EXPECT_EQ(album_member("5", "name"), "Toms <b> & Co");
  // The page shows the stored name escaped.
  EXPECT_EQ(reply.body.find("<b> & Co"), std::string::npos);

  reply = admin("page=cat_list&act=submitAdd&parent_id=2", "virtual_name=Florence");
  EXPECT_EQ(album_member("6", "fullname"), "Travel/Italy/Florence");

  // A parent that is no album: nothing is made.
  for (const char* parent : {"99", "x", "-1"}) {
    reply =
        admin(std::string("page=cat_list&act=submitAdd&parent_id=") + parent, "virtual_name=Lost");
    EXPECT_EQ(reply.body.find("Virtual album added"), std::string::npos) << parent;
    EXPECT_NE(reply.body.find("The parent album does not exist"), std::string::npos) << parent;
  }
  EXPECT_EQ(albums()["result"]["categories"].Size(), 6u);

  reply = admin("page=cat_list&act=submitAdd", "virtual_name=+++");
  EXPECT_NE(reply.body.find("The name of an album must not be empty"), std::string::npos);
  reply = admin("page=cat_list&act=submitAdd", "virtual_name=%22%2F%3A");
  EXPECT_EQ(reply.body.find("Virtual album added"), std::string::npos);
  EXPECT_EQ(reply.body.find("must not be empty"), std::string::npos);
  EXPECT_EQ(albums()["result"]["categories"].Size(), 6u);
}

TEST_F(AdminPostTest, AlbumOrdersByHandAndAutomatically) {
  ASSERT_TRUE(make_gallery(true));
  // The dragged order: ranks follow the fields, the button has no "_".
  admin("page=cat_list&act=submitManualOrder", "catOrd_4=1&catOrd_1=2&submit=Save");
  std::string page = get("/admin.html?page=cat_list").body;
  EXPECT_LT(page.find(">Home<"), page.find(">Travel<")) << page;

  LoadedLibrary::Reply reply =
      admin("page=cat_list&act=submitAutoOrder", "order_by=name+DESC&recursive=");
  EXPECT_NE(reply.body.find("Albums automatically sorted"), std::string::npos);
  page = get("/admin.html?page=cat_list").body;
  EXPECT_LT(page.find(">Travel<"), page.find(">Home<"));
  // An order the page does not offer changes nothing and says nothing.
  reply = admin("page=cat_list&act=submitAutoOrder", "order_by=id%3B+drop");
  EXPECT_EQ(reply.body.find("Albums automatically sorted"), std::string::npos);
}

TEST_F(AdminPostTest, MovesFollowTheTreeAndRefuseCycles) {
  ASSERT_TRUE(make_gallery(true));
  LoadedLibrary::Reply reply = admin("page=cat_move", "selection=4&parent=3");
  EXPECT_NE(reply.body.find("1 album moved"), std::string::npos) << reply.body;
  EXPECT_EQ(album_member("4", "uppercats"), "1,2,3,4");
  EXPECT_EQ(album_member("4", "fullname"), "Travel/Italy/Rome/Home");

  // Italy with Rome and Home to the top level.
  reply = admin("page=cat_move", "selection=2&parent=0");
  EXPECT_NE(reply.body.find("1 album moved"), std::string::npos);
  EXPECT_EQ(album_member("2", "uppercats"), "2");
  EXPECT_EQ(album_member("3", "uppercats"), "2,3");
  EXPECT_EQ(album_member("4", "uppercats"), "2,3,4");

  // Under its own descendant, or under no album: refused, nothing moves.
  for (const char* body :
       {"selection=2&parent=4", "selection=1&selection=2&parent=3", "selection=1&parent=99"}) {
    reply = admin("page=cat_move", body);
    EXPECT_NE(reply.body.find("class=\"errors\""), std::string::npos) << body;
    EXPECT_EQ(reply.body.find("moved</li>"), std::string::npos) << body;
  }
  EXPECT_EQ(album_member("1", "uppercats"), "1");
  EXPECT_EQ(album_member("2", "uppercats"), "2");
  EXPECT_EQ(album_member("4", "uppercats"), "2,3,4");

  // Two at once; nothing selected says nothing.
  reply = admin("page=cat_move", "selection=1&selection=2&parent=4");
  EXPECT_EQ(reply.body.find("moved</li>"), std::string::npos);  // 4 lies below 2
  reply = admin("page=cat_move", "selection=3&selection=1&parent=0");
  EXPECT_NE(reply.body.find("2 albums moved"), std::string::npos);
  EXPECT_EQ(album_member("3", "uppercats"), "3");
  EXPECT_EQ(album_member("4", "uppercats"), "3,4");
  reply = admin("page=cat_move", "parent=0");
  EXPECT_EQ(reply.body.find("moved</li>"), std::string::npos);
}

TEST_F(AdminPostTest, AlbumPropertiesAndImageOrder) {
  ASSERT_TRUE(make_gallery(true));
  LoadedLibrary::Reply reply =
      admin("page=album&category=4&properties=1",
            "name=+Family+%2A+home+&comment=%3Ci%3Eours%3C%2Fi%3E&parent=1");
  EXPECT_NE(reply.body.find("Album updated successfully"), std::string::npos);
  // The menu marks the albums, where the form came from.
  EXPECT_NE(reply.body.find("<li class=\"meun-selected\"><a href=\"./admin.html?page=cat_list\">"),
            std::string::npos);
  EXPECT_EQ(album_member("4", "name"), "Family  home");
  EXPECT_EQ(album_member("4", "comment"), "<i>ours</i>");
  EXPECT_EQ(album_member("4", "uppercats"), "1,4");

  // A parent below the album: the texts are stored, the move is refused.
  reply = admin("page=album&category=1&properties=1", "name=Trips&parent=4");
  EXPECT_NE(reply.body.find("class=\"errors\""), std::string::npos);
  EXPECT_EQ(album_member("1", "name"), "Trips");
  EXPECT_EQ(album_member("1", "uppercats"), "1");

  // The image order: dragged ranks, then a user-defined order.
  admin("page=album&category=3&sort_order=1", "image_order_choice=rank&x=1&rank_260=a&rank_251=b");
  std::string page = get("/admin.html?page=album&category=3").body;
  EXPECT_LT(page.find("IMG_0260"), page.find("IMG_0251")) << page.substr(0, 400);
  admin("page=album&category=3&sort_order=1",
        "image_order_choice=user_define&image_order%5B%5D=name+DESC&image_order%5B%5D=bogus");
  page = get("/admin.html?page=album&category=3").body;
  EXPECT_NE(page.find("value=\"user_define\" checked"), std::string::npos);
}

TEST_F(AdminPostTest, ConfigurationRefusesAnInvalidMaximumSize) {
  ASSERT_TRUE(make_gallery(true));
  LoadedLibrary::Reply reply =
      admin("page=configuration&section=main",
            "gallery_title=R%26D+%22Lab%22&maxFileSize=50&order_by=name+ASC&order_by=x");
  EXPECT_NE(reply.body.find("Information data registered in database"), std::string::npos);
  EXPECT_NE(reply.body.find("value=\"50\""), std::string::npos);
  // The title stored as typed, shown escaped.
  EXPECT_NE(reply.body.find("R&amp;D &quot;Lab&quot;"), std::string::npos);

  for (const char* size : {"", "abc", "0", "-3", "12abc"}) {
    reply = admin("page=configuration&section=main",
                  std::string("gallery_title=New&maxFileSize=") + size);
    EXPECT_NE(reply.body.find("maximum file size must be a whole number"), std::string::npos)
        << size;
    EXPECT_NE(reply.body.find("value=\"50\""), std::string::npos) << size;
  }
  EXPECT_NE(reply.body.find("value=\"New\""), std::string::npos);
}

// A folder with media, a text file and a sub-folder, named with a comma,
// quotes, blanks and non-ASCII letters.
class FolderImportListTest : public AdminPostTest {
 protected:
  void SetUp() override {
    AdminPostTest::SetUp();
    folder_ = (fs::path(lib.root()) / "sources" / "Été, \"2024\" trip").string();
    fs::create_directories(fs::path(folder_) / "sub");
    const std::string jpeg = quadrant_jpeg(32, 24);
    std::ofstream(folder_ + "/a b.jpg", std::ios::binary) << jpeg;
    std::ofstream(folder_ + "/ç'.jpg", std::ios::binary) << quadrant_jpeg(24, 32);
    std::ofstream(folder_ + "/notes.txt") << "text";
    std::ofstream(folder_ + "/sub/deep.jpg", std::ios::binary) << jpeg;
  }

  rapidjson::Document folder_list(const std::string& body) const {
    LoadedLibrary::Reply reply = admin("page=folder", body);
    EXPECT_EQ(reply.type, "text/plain; charset=utf-8");
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    EXPECT_FALSE(doc.HasParseError()) << reply.body;
    return doc;
  }

  // The one row of a folder row reply.
  static std::string json_of(const std::string& body) {
    rapidjson::Document doc;
    doc.Parse(body.c_str());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("files")) return body;
    return doc["files"][0].GetString();
  }

  std::string folder_;
};

TEST_F(FolderImportListTest, FolderBecomesAnAlbumAndListsWhatIsLeft) {
  ASSERT_TRUE(make_gallery(true));
  EXPECT_EQ(admin("page=folder", "ids=undefined").body, "{\n    \"stat\": \"none\"\n}");

  rapidjson::Document doc = folder_list("files=" + encoded(folder_) + "&ids=undefined");
  ASSERT_STREQ(doc["stat"].GetString(), "ok");
  ASSERT_EQ(doc["files"].Size(), 2u);
  EXPECT_FALSE(doc.HasMember("skipped"));
  const std::string album = doc["files"][0]["cat_id"].GetString();
  EXPECT_EQ(album_member(album, "name"), "Été, 2024 trip");
  EXPECT_EQ(album_member(album, "dir"), folder_);
  std::string first = doc["files"][0]["filename"].GetString();
  EXPECT_EQ(first.rfind(folder_ + "/", 0), 0u);

  // Before any import everything is pending.
  LoadedLibrary::Reply pending = get("/ws.php?method=upload.pending&id=" + album);
  EXPECT_EQ(pending.body,
            "{\n"
            "    \"stat\": \"ok\",\n"
            "    \"result\": {\n"
            "        \"id\": \"" +
                album +
                "\",\n"
                "        \"uploaded\": \"0 files\",\n"
                "        \"pending\": \"2 files\",\n"
                "        \"state\": \"2\",\n"
                "        \"sizes\": \"2\"\n"
                "    }\n"
                "}");

  // The page's script imports each listed file through /upload.html.
  LoadedLibrary::Reply imported = post("/upload.html?category=" + album, "file=" + first);
  EXPECT_NE(imported.body.find("\"stat\": \"ok\""), std::string::npos) << imported.body;

  doc = folder_list("files=" + encoded(folder_) + "&ids=" + album);
  ASSERT_EQ(doc["files"].Size(), 1u);
  EXPECT_NE(doc["files"][0]["filename"].GetString(), first);
  pending = get("/ws.php?method=upload.pending&id=" + album);
  EXPECT_NE(pending.body.find("\"uploaded\": \"1 files\""), std::string::npos) << pending.body;
  EXPECT_NE(pending.body.find("\"state\": \"1\""), std::string::npos);

  const std::string second = doc["files"][0]["filename"].GetString();
  post("/upload.html?category=" + album, "file=" + second);
  doc = folder_list("files=" + encoded(folder_) + "&ids=" + album);
  EXPECT_STREQ(doc["stat"].GetString(), "none");
  EXPECT_EQ(doc["files"].Size(), 0u);
  pending = get("/ws.php?method=upload.pending&id=" + album);
  EXPECT_NE(pending.body.find("\"state\": \"ok\""), std::string::npos) << pending.body;
  EXPECT_NE(pending.body.find("\"pending\": \"0 files\""), std::string::npos);

  // Chosen again as a new folder (a stale page, another tab), it goes on
  // into its album: no second album of copies.
  const size_t album_count = albums()["result"]["categories"].Size();
  for (const std::string& again : {folder_, folder_ + "/"}) {
    doc = folder_list("files=" + encoded(again) + "&ids=0");
    EXPECT_STREQ(doc["stat"].GetString(), "none") << again;
    EXPECT_EQ(doc["files"].Size(), 0u);
  }
  EXPECT_EQ(albums()["result"]["categories"].Size(), album_count);
  // The folder page's row for it is its album's row.
  const std::string row = json_of(get("/admin.html?page=folder&folder=" + encoded(folder_)).body);
  EXPECT_NE(row.find("<tr id=\"trid" + album + "\" class=\"folder-row\">"), std::string::npos)
      << row;
  EXPECT_NE(row.find("catid=\"" + album + "\""), std::string::npos);
  EXPECT_NE(row.find("category=" + album + "\" class=\"preview\""), std::string::npos);

  // The same folder for another album is listed in full again.
  doc = folder_list("files=" + encoded(folder_) + "&ids=4");
  EXPECT_EQ(doc["files"].Size(), 2u);
  EXPECT_STREQ(doc["files"][0]["cat_id"].GetString(), "4");
}

TEST_F(FolderImportListTest, RefusedFoldersAreSkippedAndNamed) {
  ASSERT_TRUE(make_gallery(true));
  const std::string sub = folder_ + "/sub";
  rapidjson::Document doc = folder_list("files=" + encoded(folder_) +
                                        "&ids=99&files=" + encoded(sub) + "&ids=0&files=%2F&ids=x");
  ASSERT_STREQ(doc["stat"].GetString(), "ok");
  ASSERT_EQ(doc["files"].Size(), 1u);  // the sub-folder's one file
  EXPECT_EQ(album_member(doc["files"][0]["cat_id"].GetString(), "name"), "sub");
  ASSERT_TRUE(doc.HasMember("skipped"));
  ASSERT_EQ(doc["skipped"].Size(), 2u);
  EXPECT_EQ(doc["skipped"][0]["folder"].GetString(), folder_);
  EXPECT_STREQ(doc["skipped"][0]["message"].GetString(), "The album of this folder does not exist");
  EXPECT_STREQ(doc["skipped"][1]["folder"].GetString(), "/");
  // No album was made for the refused folders.
  EXPECT_EQ(albums()["result"]["categories"].Size(), 5u);
}

// Names that are not valid UTF-8 (Latin-1 "é" here) are legal on Linux but
// no reply, album or stored path could name them: the folder's list leaves
// such files out, a folder with such a name is refused and makes no album,
// and the raw-byte import road refuses such a file with a clear message,
// writing nothing.
TEST_F(FolderImportListTest, NamesThatAreNotUtf8AreLeftOutAndRefused) {
  ASSERT_TRUE(make_gallery(true));
  const std::string bad_file = folder_ + "/photo\xE9.jpg";
  std::ofstream(bad_file, std::ios::binary) << quadrant_jpeg(32, 24);
  const std::string bad_folder = (fs::path(lib.root()) / "sources" / "caf\xE9").string();
  fs::create_directories(bad_folder);
  std::ofstream(bad_folder + "/ok.jpg", std::ios::binary) << quadrant_jpeg(32, 24);
  const size_t albums_before = albums()["result"]["categories"].Size();

  rapidjson::Document doc =
      folder_list("files=" + encoded(folder_) + "&ids=undefined&files=" + encoded(bad_folder) +
                  "&ids=undefined");
  ASSERT_STREQ(doc["stat"].GetString(), "ok");
  ASSERT_EQ(doc["files"].Size(), 2u);  // "a b.jpg" and "ç'.jpg", not the Latin-1 name
  for (const auto& file : doc["files"].GetArray()) {
    const std::string name = file["filename"].GetString();
    EXPECT_TRUE(fs::is_regular_file(name)) << name;
  }
  ASSERT_TRUE(doc.HasMember("skipped"));
  ASSERT_EQ(doc["skipped"].Size(), 1u);
  EXPECT_STREQ(doc["skipped"][0]["message"].GetString(), "The folder name is not valid UTF-8");
  EXPECT_EQ(albums()["result"]["categories"].Size(), albums_before + 1);  // the good folder's

  const std::string album = doc["files"][0]["cat_id"].GetString();
  const std::string pending = get("/ws.php?method=upload.pending&id=" + album).body;
  EXPECT_NE(pending.find("\"pending\": \"2 files\""), std::string::npos) << pending;

  for (const std::string& path : {bad_file, bad_folder + "/ok.jpg"}) {
    const LoadedLibrary::Reply refused = post("/upload.html?category=" + album, "file=" + path);
    rapidjson::Document reply;
    reply.Parse(refused.body.c_str());
    ASSERT_TRUE(reply.IsObject()) << refused.body;
    EXPECT_STREQ(reply["stat"].GetString(), "error");
    EXPECT_STREQ(reply["message"].GetString(), "The file name is not valid UTF-8.");
  }
  EXPECT_NE(get("/ws.php?method=upload.pending&id=" + album).body.find("\"uploaded\": \"0 files\""),
            std::string::npos);
  EXPECT_EQ(album_member(album, "nb_images"), "0");
}

TEST(FolderAlbumNameTest, LastComponent) {
  EXPECT_EQ(gallery::folder_album_name("/home/me/Photos/"), "Photos");
  EXPECT_EQ(gallery::folder_album_name("/home/me/a,b"), "a,b");
  EXPECT_EQ(gallery::folder_album_name("/"), "root");
  EXPECT_EQ(gallery::folder_album_name("//"), "root");
}

}  // namespace
}  // namespace gallery_test
