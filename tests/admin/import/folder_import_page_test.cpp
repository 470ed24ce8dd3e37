// The folder import page, its folder rows and folder browser, and the
// add-photos page, through the library's exports.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/admin_library.h"
#include "support/temp_folder.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

// A folder named with a comma, quotes, blanks and non-ASCII letters, holding
// three media files, a text file, a sub-folder, a link to it and a folder
// whose name is not UTF-8.
constexpr char kTripName[] = "Trip, \"best\" \xc3\xa9t\xc3\xa9 O'Neil";

std::string url_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const char letter : text) {
    const auto c = static_cast<unsigned char>(letter);
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class FolderImportPageTest : public AdminLibraryTest {
 protected:
  void SetUp() override {
    AdminLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    trip_ = (fs::path(media_.path()) / kTripName).string();
    fs::create_directories(fs::path(trip_) / "sub");
    fs::create_directories(fs::path(trip_) / "a folder");
    fs::create_directories(fs::path(trip_) / "\xff\xfe");
    for (const char* name : {"a.jpg", "b.PNG", "c.mp4", "notes.txt", "sub/inner.jpg"})
      std::ofstream(fs::path(trip_) / name) << "x";
    fs::create_directory_symlink(fs::path(trip_) / "sub", fs::path(trip_) / "link");
  }

  rapidjson::Document json(const std::string& query) const {
    const LoadedLibrary::Reply reply = get("/admin.html" + query);
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    EXPECT_FALSE(doc.HasParseError()) << reply.body;
    return doc;
  }

  TempFolder media_{"gallery-folder-"};
  std::string trip_;
};

TEST_F(FolderImportPageTest, RowOfAChosenFolder) {
  rapidjson::Document doc = json("?page=folder&folder=" + url_encode(trip_));
  ASSERT_TRUE(doc.IsObject());
  EXPECT_STREQ(doc["stat"].GetString(), "ok");
  ASSERT_EQ(doc["files"].Size(), 1u);
  const std::string row = doc["files"][0].GetString();
  EXPECT_EQ(row.find("<tr id=\"trid1001\" class=\"folder-row\">"), 0u) << row;
  // Named after its last component, escaped; three media files pending.
  EXPECT_NE(
      row.find(
          "<span class=\"preview\">Trip, &quot;best&quot; \xc3\xa9t\xc3\xa9 O&#39;Neil</span>"),
      std::string::npos)
      << row;
  EXPECT_NE(row.find("catid=\"0\" state=\"3\""), std::string::npos);
  EXPECT_NE(row.find("<span class=\"size uploaded\"> 0 files</span>"), std::string::npos);
  EXPECT_NE(row.find("<span class=\"size pending\">3 files</span>"), std::string::npos);
  const std::string escaped = std::string("/Trip, &quot;best&quot; \xc3\xa9t\xc3\xa9 O&#39;Neil");
  EXPECT_NE(row.find("sizes=\"3\" dir0=\"" + media_.path() + escaped + "\""), std::string::npos);
  EXPECT_NE(row.find("data-row=\"trid1001\" >"), std::string::npos);  // its cancel link shows
  EXPECT_EQ(row.find("{$"), std::string::npos);
  EXPECT_EQ(row.find("|@translate}"), std::string::npos);
  // The next row has the next number; a missing folder still gives a row.
  const std::string next = json("?page=folder&folder=%2Fno%2Fsuch")["files"][0].GetString();
  EXPECT_EQ(next.find("<tr id=\"trid1002\""), 0u);
  EXPECT_NE(next.find("<span class=\"preview\">such</span>"), std::string::npos);
  EXPECT_NE(next.find("state=\"0\""), std::string::npos);
  // The root folder is named "/".
  const std::string root = json("?page=folder&folder=%2F")["files"][0].GetString();
  EXPECT_NE(root.find("<span class=\"preview\">/</span>"), std::string::npos);
}

TEST_F(FolderImportPageTest, BrowserListsOneLevelOfRealFolders) {
  rapidjson::Document doc = json("?page=folder&browse=" + url_encode(trip_));
  ASSERT_TRUE(doc.IsObject());
  EXPECT_STREQ(doc["stat"].GetString(), "ok");
  EXPECT_EQ(doc["path"].GetString(), fs::canonical(trip_).string());
  EXPECT_EQ(doc["parent"].GetString(), fs::canonical(media_.path()).string());
  EXPECT_EQ(doc["media"].GetInt(), 3);
  // Sorted, without the link and the name that is not UTF-8.
  std::vector<std::string> folders;
  for (const auto& name : doc["folders"].GetArray()) folders.push_back(name.GetString());
  EXPECT_EQ(folders, (std::vector<std::string>{"a folder", "sub"}));

  // ".." parts are resolved; "/" has no parent.
  doc = json("?page=folder&browse=" + url_encode(trip_ + "/sub/.."));
  EXPECT_EQ(doc["path"].GetString(), fs::canonical(trip_).string());
  doc = json("?page=folder&browse=%2F");
  EXPECT_STREQ(doc["path"].GetString(), "/");
  EXPECT_STREQ(doc["parent"].GetString(), "");
  // No folder, a file, a relative path: an error.
  for (const std::string& bad : {std::string("%2Fno%2Fsuch"), url_encode(trip_ + "/a.jpg"),
                                 std::string("relative%2Fpath")}) {
    SCOPED_TRACE(bad);
    EXPECT_STREQ(json("?page=folder&browse=" + bad)["stat"].GetString(), "error");
  }
  // An empty path opens the home folder.
  EXPECT_STREQ(json("?page=folder&browse=")["stat"].GetString(), "ok");
}

using FolderPageRowsTest = AdminRowsTest;

TEST_F(FolderPageRowsTest, FolderPageListsTheAlbumsMadeFromFolders) {
  open_gallery_with(
      "update _categories set dir = '/photos/rome \"old\"' where id = 3;"
      "update _categories set dir = '/photos/home' where id = 4;");
  const std::string html = admin_page("?page=folder");
  EXPECT_EQ(html.find("|@translate}"), std::string::npos);
  // By uppercats text: Rome (1,2,3) before Home (4).
  const size_t rome = html.find("<tr id=\"trid3\"");
  const size_t home = html.find("<tr id=\"trid4\"");
  ASSERT_NE(rome, std::string::npos);
  ASSERT_NE(home, std::string::npos);
  EXPECT_LT(rome, home);
  EXPECT_EQ(html.find("id=\"trid1\""), std::string::npos);
  EXPECT_NE(html.find("<a href=\"./admin.html?page=album&properties=1&category=3\" "
                      "class=\"preview\">Travel/Italy/Rome</a>"),
            std::string::npos);
  EXPECT_NE(html.find("catid=\"3\""), std::string::npos);
  EXPECT_NE(html.find("dir0=\"/photos/rome &quot;old&quot;\""), std::string::npos);
  EXPECT_NE(html.find("data-row=\"trid4\" style=\"display:none;\""), std::string::npos);
  EXPECT_NE(html.find("images/loader.gif"), std::string::npos);
  EXPECT_NE(html.find("Allowed file types: jpg, png, gif, bmp, mp3, mp4."), std::string::npos);
  // The frame highlights no entry for this page.
  EXPECT_EQ(html.find("class=\"meun-selected\""), std::string::npos);
}

using AddPhotosPageTest = AdminLibraryTest;

TEST_F(AddPhotosPageTest, UploadFormWithTheChosenAlbum) {
  std::string html = admin_page("?page=photos_add&album=12");
  EXPECT_EQ(html.find("{$"), std::string::npos);
  EXPECT_EQ(html.find("|@translate}"), std::string::npos);
  EXPECT_EQ(html.find("o='"), std::string::npos);
  EXPECT_EQ(attribute_of(html, "albumSelect", "data-value"), "[&quot;12&quot;]");
  EXPECT_EQ(attribute_of(html, "uploadForm", "data-max-file-size"), "200");
  EXPECT_EQ(attribute_of(html, "uploadForm", "style"), "");
  EXPECT_EQ(attribute_of(html, "albumEmpty", "style"), "display:none;");
  EXPECT_NE(html.find("class=\"meun-selected\"><a href=\"./admin.html?page=photos_add\""),
            std::string::npos);
  for (const char* query : {"?page=photos_add", "?page=photos_add&album=%22%3E%3Cx"}) {
    html = admin_page(query);
    EXPECT_EQ(attribute_of(html, "albumSelect", "data-value"), "[]") << query;
  }
}

using EmptyAddPhotosTest = AdminRowsTest;

TEST_F(EmptyAddPhotosTest, WithoutAlbumOnlyTheNoticeShows) {
  ASSERT_TRUE(make_gallery(false));
  const std::string html = admin_page("?page=photos_add");
  EXPECT_EQ(attribute_of(html, "albumEmpty", "style"), "");
  EXPECT_EQ(attribute_of(html, "uploadForm", "style"), "display:none;");
  EXPECT_EQ(attribute_of(html, "uploadList", "style"), "display:none;");
  // The tab of the folder import is hidden with the form; the notice links
  // to it, since a folder import makes its own album.
  EXPECT_EQ(attribute_of(html, "albumEmptyFolder", "href"), "./admin.html?page=folder");
  // The start page of a gallery without albums is this page.
  const LoadedLibrary::Reply start = get("/a.html");
  EXPECT_EQ(start.type, "text/html");
  EXPECT_EQ(start.body, html);
}

}  // namespace
}  // namespace gallery_test
