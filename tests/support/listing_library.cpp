/*
 * Builds the listing gallery on disk with the test process's own storage code, hands it to the
 * loaded library copy, and reads ids and attributes back out of page HTML. make_gallery points the
 * storage code at the library's run tree, creates the databases, lets fill write the rows and
 * closes its connection before it calls the library. Image ids decide times, visits and albums, so
 * a test can work out an expected order from ids alone. The page readers at the end search the
 * HTML as plain text and touch no gallery state.
 */
#include "support/listing_library.h"

#include <cstdio>
#include <regex>

#include "core/services.h"
#include "platform/account_name.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/database_creation_keyed.h"
#include "storage/statement.h"
#include "support/gallery_db_fixture.h"

namespace gallery_test {
namespace {

constexpr int64_t kNewest = 1600000000;  // 2020-09-13

bool run(sqlite3* db, const char* sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) ADD_FAILURE() << sql << ": " << (error ? error : "");
  sqlite3_free(error);
  return rc == SQLITE_OK;
}

// An insert ends with SQLITE_DONE; a returned row would count as a failure. The reset readies the
// statement for the next round of values.
bool step_ok(gallery::Statement* stmt, sqlite3* db) {
  const int rc = stmt->run();
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    ADD_FAILURE() << sqlite3_errmsg(db);
    return false;
  }
  stmt->reset();
  return true;
}

bool fill(sqlite3* db, const std::string& user) {
  if (!run(db, "BEGIN")) return false;
  run(db,
      "insert into _categories (id, name, id_uppercat, uppercats, rank) values"
      " (1, 'Travel', 1, '1', 1), (2, 'Italy', 1, '1,2', 2), (3, 'Rome', 2, '1,2,3', 3),"
      " (4, 'Home', 4, '4', 4)");
  gallery::Statement image(
      db,
      "insert into _images (id, file, name, date_available, date_creation, date_metadata_update,"
      " date_creation_day, hit, width, height, filesize, ratio, path, ext, duration, level)"
      " values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 10, ?11, ?12, ?13, ?14, 0)");
  // ?1 stands twice, so an image's id is also its rank in the album.
  gallery::Statement link(
      db, "insert into _image_category (image_id, category_id, rank) values (?1, ?2, ?1)");
  for (int id = 1; id <= kRomeFirst + 9; ++id) {
    const char* ext = id == kSoundImage ? "mp3" : id == kVideoImage ? "mp4" : "jpg";
    char file[32];
    std::snprintf(file, sizeof file, "IMG_%04d.%s", id, ext);
    const std::string name = id == kSearchImage ? "R&D notes" : "photo " + std::to_string(id);
    // Each id is one hour older than the one before: image 12 still falls on 2020-09-13, at
    // 00:26:40 UTC, and image 13 on the day before.
    const int64_t created = kNewest - int64_t{id} * 3600;
    const bool sound = id == kSoundImage;
    image.bind_int64(1, id);
    image.bind_text(2, file);
    image.bind_text(3, name);
    image.bind_int64(4, created + 60);
    image.bind_int64(5, created);
    // Integer division drops the time of day: for image 1, 1599996460 / 86400 is 18518, and 18518
    // * 86400 is 1599955200, 00:00 UTC.
    image.bind_int64(6, (created + 60) / 86400 * 86400);
    image.bind_int64(7, created / 86400 * 86400);
    // Visits repeat every 13 ids, so images 1 and 14 tie at 1 and visits alone don't fix an order.
    image.bind_int64(8, id % 13);
    image.bind_int64(9, sound ? 0 : 4000);
    image.bind_int64(10, sound ? 0 : 3000);
    image.bind_double(11, sound ? 0 : 4.0 / 3);
    image.bind_text(12, std::string("/_upload/2020/") + file);
    image.bind_text(13, ext);
    image.bind_int64(14, id == kSoundImage ? 95 : id == kVideoImage ? 3725 : 0);
    if (!step_ok(&image, db)) return false;
    link.bind_int64(1, id);
    link.bind_int64(2, id < kRomeFirst ? kTravelAlbum : kRomeAlbum);
    if (!step_ok(&link, db)) return false;
  }
  gallery::Statement favorite(db, "insert into _favorites (user_id, image_id) values (?1, ?2)");
  // Image 5 is in both lists and image 6 only in the other user's, so favorites read without
  // regard to the user show up as a wrong list.
  for (const auto& [who, ids] : {std::pair{user, own_favorites()},
                                 std::pair{std::string("someone else"), other_favorites()}}) {
    for (int id : ids) {
      favorite.bind_text(1, who);
      favorite.bind_int64(2, id);
      if (!step_ok(&favorite, db)) return false;
    }
  }
  return run(db, "COMMIT");
}

}  // namespace

void ListingLibraryTest::SetUp() { ASSERT_TRUE(lib.loaded()) << lib.error(); }

std::string ListingLibraryTest::account_user() { return gallery::platform::account_name(); }

bool ListingLibraryTest::make_gallery(bool filled) {
  namespace platform = gallery::platform;
  // These folders apply to the storage code linked into the test; the second is the per-user
  // folder the library copy gets through XDG_DATA_HOME.
  platform::set_folders_for_tests(lib.root(), lib.root() + "/home/moorview");
  const gallery::DatabaseCreationReport report =
      gallery::create_missing_databases(lib.root(), read_gallery_schema());
  bool ok = report.error.empty() && report.created.size() == 2;
  EXPECT_TRUE(ok) << report.error;
  if (ok && filled) {
    gallery::DatabaseConnection& connection = gallery::database_connection();
    ok = connection.open_gallery("public") == SQLITE_OK && connection.handle() != nullptr;
    EXPECT_TRUE(ok);
    if (ok) ok = fill(connection.handle(), account_user());
    // Runs after fill has committed, so the extra SQL may refer to any row of the gallery. With
    // `filled` false it is not run.
    if (ok && !extra_rows.empty()) ok = run(connection.handle(), extra_rows.c_str());
    connection.close();
  }
  platform::set_folders_for_tests("", "");
  if (!ok) return false;
  EXPECT_EQ(lib.get("c.html?act=init").result, 0);
  EXPECT_EQ(lib.select_gallery("public"), 0);
  return true;
}

// The "&" must stand directly before "id=", so "picture.html?cid=1&amp;id=7" gives 7 and not 1.
// Only a repeat right after the same id is dropped: links to 7, 7, 8, 7 give 7, 8, 7.
std::vector<int> picture_ids(const std::string& html) {
  static const std::regex link(R"(picture\.html\?[^"'\s>]*?(?:&amp;|&)id=(\d+))");
  std::vector<int> ids;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator();
       ++it) {
    const int id = std::stoi((*it)[1].str());
    if (ids.empty() || ids.back() != id) ids.push_back(id);
  }
  return ids;
}

// For example, first 8, count 3 and step -1 give 8, 7, 6; a count of 0 gives an empty list.
std::vector<int> id_range(int first, int count, int step) {
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) ids.push_back(first + i * step);
  return ids;
}

std::string attribute_of(const std::string& html, const std::string& element_id,
                         const std::string& name) {
  const size_t at = html.find("id=\"" + element_id + "\"");
  if (at == std::string::npos) return "";
  const size_t open = html.rfind('<', at);
  const size_t close = html.find('>', at);
  if (open == std::string::npos || close == std::string::npos) return "";
  const std::string tag = html.substr(open, close - open);
  // The leading space keeps "max-page" from matching inside "data-max-page".
  const size_t attr = tag.find(" " + name + "=\"");
  if (attr == std::string::npos) return "";
  // Skips the space, the name, "=" and the opening quote: 8 characters for "value".
  const size_t begin = attr + name.size() + 3;
  return tag.substr(begin, tag.find('"', begin) - begin);
}

int marked_sort_entry(const std::string& html) {
  const size_t box = html.find("id=\"sortOrderBox\"");
  if (box == std::string::npos) return -2;
  const std::string entry = "<div class=\"switchEntry\">";
  size_t at = html.find(entry, box);
  for (int i = 0; i < 11 && at != std::string::npos; ++i) {
    const size_t next = html.find(entry, at + 1);
    // One entry runs up to the start of the next; the last has no next, and npos makes substr take
    // the rest of the page.
    const std::string one = html.substr(at, next == std::string::npos ? next : next - at);
    if (one.find("visibility:visible") != std::string::npos) return i;
    at = next;
  }
  return -1;
}

}  // namespace gallery_test
