// The picture page of the private gallery through the library's exports: a
// registered user imports a photo of the shared test media, which is stored
// enciphered only, and browses, marks and downloads it on the picture page.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/database_creation_keyed.h"
#include "support/file_bytes.h"
#include "support/listing_library.h"
#include "support/reply_fields.h"
#include "support/schema_file.h"
#include "support/test_media.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

class PrivatePicturePageTest : public ListingLibraryTest {
 protected:
  void SetUp() override {
    ListingLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    // The databases, with an album in the private one, before the library
    // copy starts.
    add_private_album();
    if (HasFatalFailure()) return;
    ASSERT_EQ(lib.get("c.html?act=init").result, 0);
    std::vector<MediaItem> sources;
    std::string error;
    ASSERT_EQ(test_media_sources(&sources, &error), 0) << error;
    for (const MediaItem& item : sources) {
      if (item.key == "jpeg_orientation_1") photo_ = item;
    }
    ASSERT_FALSE(photo_.source.empty());

    ASSERT_EQ(lib.select_gallery("private"), 0);
    post("/index.html?act=register",
         "login=ann&password=pw&password_conf=pw&enckey=key-of-ann&mail_address=");
    post("/index.html?act=login", "login=ann&password=pw");
    ASSERT_NE(get("/index.html?profile=1").body.find("id=\"profile_form\""), std::string::npos)
        << "not logged in";
  }

  // Both empty databases of the run tree, and an album of the private
  // gallery written straight into its database.
  void add_private_album() {
    namespace platform = gallery::platform;
    platform::set_folders_for_tests(lib.root(), lib.root() + "/home/moorview");
    const gallery::DatabaseCreationReport report =
        gallery::create_missing_databases(lib.root(), read_gallery_schema());
    ASSERT_TRUE(report.error.empty()) << report.error;
    gallery::DatabaseConnection& connection = gallery::database_connection();
    ASSERT_EQ(connection.open_gallery("private"), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(connection.handle(),
                           "insert into _categories (id, name, id_uppercat, uppercats, rank)"
                           " values (1, 'Secret', 1, '1', 1)",
                           nullptr, nullptr, &message),
              SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    connection.close();
    platform::set_folders_for_tests("", "");
  }

  LoadedLibrary::Reply get(const std::string& target) const {
    return lib.get(std::string(kPrivateUrl) + target);
  }
  LoadedLibrary::Reply post(const std::string& target, const std::string& body) const {
    return lib.post(std::string(kPrivateUrl) + target, body);
  }

  MediaItem photo_;
};

TEST_F(PrivatePicturePageTest, EncipheredPhotoOnThePicturePage) {
  const LoadedLibrary::Reply imported = post("/upload.html?category=1", "file=" + photo_.source);
  ASSERT_NE(imported.body.find("\"stat\": \"ok\""), std::string::npos) << imported.body;

  // Stored enciphered only: no plain media file below the private tree.
  int enciphered = 0;
  for (const auto& entry : fs::recursive_directory_iterator(lib.root() + "/data/private")) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().string();
    if (name.find("/_upload/") == std::string::npos && name.find("/_data/") == std::string::npos)
      continue;
    EXPECT_EQ(entry.path().extension(), ".krf") << name;
    ++enciphered;
  }
  EXPECT_GE(enciphered, 2);

  const std::vector<int> ids = picture_ids(get("/index.html?category=1").body);
  ASSERT_EQ(ids.size(), 1u);
  const std::string id = std::to_string(ids[0]);

  // The page: one item, both arrows hidden, addresses of the private road.
  const LoadedLibrary::Reply page = get("/picture.html?category=1&id=" + id);
  ASSERT_EQ(page.result, 0);
  EXPECT_NE(page.body.find(">1 / 1</span>"), std::string::npos);
  EXPECT_NE(page.body.find("data-original-url=\"private/_upload/"), std::string::npos);
  EXPECT_NE(page.body.find("data-src=\"private/_data/"), std::string::npos);
  EXPECT_EQ(page.body.find("public/"), std::string::npos);

  // The EXIF text is read from the enciphered file.
  const std::string on = post("/picture.html?act=metadata&idx=0", "").body;
  EXPECT_NE(detail_of(on).find(", Make:" + photo_.make), std::string::npos) << on;
  EXPECT_NE(detail_of(get("/picture.html?act=get_data&category=1&idx=0").body)
                .find("Make:" + photo_.make),
            std::string::npos);
  post("/picture.html?act=metadata&idx=0", "");

  // A favorite of the user, in the user's favorites listing.
  EXPECT_NE(post("/picture.html?act=add_to_favorites&idx=0", "").body.find("remove_favorites"),
            std::string::npos);
  EXPECT_EQ(picture_ids(get("/index.html?favorites=1").body), ids);

  // The download names the stored file; the host reads its plain bytes
  // through the private-media export, the same bytes as the imported file.
  const LoadedLibrary::Reply download = get("/action.html?download=1&id=" + id);
  ASSERT_EQ(download.body.rfind("private/_upload/", 0), 0u) << download.body;
  const fs::path source_name = fs::path(photo_.source).filename();
  std::string ext = source_name.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(download.type, "filename:" + source_name.stem().string() + ext);
  using ReadFn = long (*)(const char*, char**, size_t*);
  auto read_private_media = reinterpret_cast<ReadFn>(lib.symbol("read_private_media"));
  ASSERT_NE(read_private_media, nullptr);
  char* data = nullptr;
  size_t size = 0;
  const std::string stored = download.body.substr(std::string("private").size());
  ASSERT_EQ(read_private_media(stored.c_str(), &data, &size), 0) << stored;
  const std::string plain(data, size);
  std::free(data);
  EXPECT_EQ(plain, read_file(photo_.source));

  // Logged out, the page is closed again.
  get("/a.html");
  EXPECT_EQ(get("/picture.html?act=get_data&idx=0").body.find("\"stat\""), std::string::npos);
  EXPECT_EQ(post("/picture.html?act=get_data&idx=0", "").body, "");
}

}  // namespace
}  // namespace gallery_test
