// GalleryDb: the conventions every method follows (null handle, read-only
// database, failing queries, rejected ids) and the album methods.
#include "storage/gallery_db.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/gallery_db_fixture.h"
#include "support/read_only_calls.h"

namespace gallery {
namespace {

using Lines = std::vector<std::string>;

// Adds helpers that write images, albums and links straight into the tables, so that a test of one
// method doesn't lean on another to set up its rows. They paste their arguments into the SQL text,
// so a name with a quote in it can't go through them.
class GalleryDbTest : public gallery_test::GalleryDbFixture {
 protected:
  // The last argument goes to date_metadata_update, the column that the test of the recent albums
  // needs. The file name follows from the id: 7 gives f7.jpg.
  void add_image(int id, int64_t date_available, int64_t date_creation, int64_t day = 0) {
    exec(
        "insert into _images (id, file, date_available, date_creation, date_metadata_update)"
        " values (" +
        std::to_string(id) + ", 'f" + std::to_string(id) + ".jpg', " +
        std::to_string(date_available) + ", " + std::to_string(date_creation) + ", " +
        std::to_string(day) + ")");
  }
  // The image's id serves as its rank too. Neither the image nor the album has to exist as a row.
  void link(int image, int album) {
    exec("insert into _image_category (image_id, category_id, rank) values (" +
         std::to_string(image) + ", " + std::to_string(album) + ", " + std::to_string(image) + ")");
  }
  // The album is written as its own parent, which is how a top-level album is stored. A path such
  // as "1,3" changes uppercats only, so id_uppercat stays the album's own id even then. Without a
  // path, uppercats is the id alone.
  void add_album(int id, const std::string& name, int rank, const std::string& path = "") {
    exec("insert into _categories (id, name, id_uppercat, rank, uppercats) values (" +
         std::to_string(id) + ", '" + name + "', " + std::to_string(id) + ", " +
         std::to_string(rank) + ", '" + (path.empty() ? std::to_string(id) : path) + "')");
  }
  // Ids of a list of albums, in list order.
  static Lines ids(const std::vector<CategoryRecord>& list) {
    Lines out;
    for (const CategoryRecord& c : list) out.push_back(c.id);
    return out;
  }
};

// One call of each method, on whatever handle the GalleryDb holds.
struct GalleryDbCall {
  // The name the method writes to the log. The read-only test also uses it to tell writes from
  // reads.
  const char* log_name;
  std::function<int(GalleryDb&)> call;
};

// Lists the calls that the null-handle and the read-only test run in turn. A write must have
// something to do, or it would not reach the refusal: the caddie and favorite 5 aren't stored yet,
// and the added tag and user have names not in use. The changes and removals count on the rows
// with id 1 and user u that the read-only test inserts. A new method of GalleryDb belongs here to
// be covered by both tests.
std::vector<GalleryDbCall> every_gallery_db_method() {
  // The records are captured by value, because the returned functions are called after these
  // locals are gone.
  CategoryRecord album;
  album.id = "1";
  album.id_uppercat = "0";
  album.name = "n";
  TagRecord tag;
  tag.id = "1";
  tag.name = "t";
  UserRecord user;
  user.username = "u";
  user.password = "p";
  // clang-format off
  return {
      {"add_category", [=](GalleryDb& g) { int id = 0; return g.add_category(album, &id); }},
      {"get_categories", [](GalleryDb& g) { std::vector<CategoryRecord> l; return g.get_categories("", &l); }},
      {"get_order_categories", [](GalleryDb& g) { std::vector<CategoryRecord> l; return g.get_order_categories("name ASC", &l); }},
      {"set_order_categories", [](GalleryDb& g) { return g.set_order_categories({"1"}); }},
      {"del_category", [](GalleryDb& g) { return g.del_category("", "1", {}); }},
      {"move_categories", [](GalleryDb& g) { return g.move_categories({{"1", "1"}}); }},
      {"update_categories", [=](GalleryDb& g) { return g.update_categories("1", album); }},
      {"update_categories_representative", [](GalleryDb& g) { return g.update_categories_representative("1", "1"); }},
      {"update_categories_image_order", [](GalleryDb& g) { return g.update_categories_image_order("1", "default"); }},
      {"get_recent_cats", [](GalleryDb& g) { std::string out; return g.get_recent_cats(&out); }},
      {"add_tag", [=](GalleryDb& g) { TagRecord t = tag; t.name = "new"; int id = 0; return g.add_tag(t, &id); }},
      {"update_tags", [=](GalleryDb& g) { return g.update_tags("edit", {tag}); }},
      {"delete_tags", [](GalleryDb& g) { return g.delete_tags("1"); }},
      {"merge_tags", [](GalleryDb& g) { return g.merge_tags("1", "1,2"); }},
      {"get_tags", [](GalleryDb& g) { std::vector<TagRecord> l; return g.get_tags("", &l); }},
      {"add_caddie", [](GalleryDb& g) { return g.add_caddie("u", "5"); }},
      {"clear_caddie", [](GalleryDb& g) { return g.clear_caddie("u"); }},
      {"get_caddies", [](GalleryDb& g) { std::vector<StringPair> l; return g.get_caddies("u", "", &l); }},
      {"add_favorites", [](GalleryDb& g) { return g.add_favorites("add", "u", "5"); }},
      {"add_favorites", [](GalleryDb& g) { return g.add_favorites("del", "u", "1"); }},
      {"get_favorites", [](GalleryDb& g) { std::vector<StringPair> l; return g.get_favorites("u", &l); }},
      {"add_configs", [](GalleryDb& g) { return g.add_configs({{"display", "x"}}); }},
      {"get_configs", [](GalleryDb& g) { std::vector<ConfigEntry> l; return g.get_configs({"display"}, &l); }},
      {"add_user_info", [](GalleryDb& g) { UserInfoRecord r; r.user_id = "u"; return g.add_user_info(r); }},
      {"get_user_info", [](GalleryDb& g) { UserInfoRecord r; return g.get_user_info("u", &r); }},
      {"get_Language", [](GalleryDb& g) { std::vector<LanguageRecord> l; return g.get_Language("", &l); }},
      {"add_users", [](GalleryDb& g) { UserRecord r; r.username = "other"; return g.add_users(r); }},
      {"updte_users", [=](GalleryDb& g) { return g.updte_users(user); }},
      {"get_users", [](GalleryDb& g) { std::vector<UserRecord> l; return g.get_users(&l); }},
      {"add_history", [](GalleryDb& g) { HistoryRecord r; r.date = 1; return g.add_history(r); }},
      {"get_summary", [](GalleryDb& g) { std::vector<SummaryRecord> l; return g.get_summary("", "", "", &l); }},
      {"get_dashboard", [](GalleryDb& g) { DashboardCounts c; return g.get_dashboard(&c); }},
      {"add_log_viewer", [](GalleryDb& g) { LogViewerRecord r; r.folder = "d"; r.file = "f"; int e = 0; return g.add_log_viewer(r, &e); }},
      {"get_log_viewer", [](GalleryDb& g) { std::vector<LogViewerRecord> l; return g.get_log_viewer(&l); }},
      {"get_log_folder", [](GalleryDb& g) { std::vector<std::string> l; return g.get_log_folder(&l); }},
      {"del_log_viewer", [](GalleryDb& g) { return g.del_log_viewer(); }},
  };
  // clang-format on
}

// The methods run on a keyed database as the installation makes them: its
// file does not read as a plain database.
TEST_F(GalleryDbTest, RunsOnAKeyedDatabase) {
  ASSERT_EQ(db_.add_configs({{"gallery_title", "marker-title"}}), SQLITE_OK);
  // Reads the raw file, past SQLite, to see what is really on the disk after the commit.
  std::ifstream in(db_path_, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A plain database file starts with these 15 characters, followed by a zero byte.
  EXPECT_NE(bytes.compare(0, 15, "SQLite format 3"), 0);
  EXPECT_EQ(bytes.find("marker-title"), std::string::npos);
  sqlite3* plain = nullptr;
  // Opening without the key still succeeds, as SQLite reads the file only when a statement needs
  // it. The error therefore shows at the first query, not here.
  ASSERT_EQ(sqlite3_open_v2(db_path_.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(plain, "select count(*) from sqlite_master", nullptr, nullptr, nullptr),
            SQLITE_NOTADB);
  sqlite3_close(plain);
}

TEST_F(GalleryDbTest, NullHandleIsAnErrorForEveryMethod) {
  // Never given a handle. Each method has to notice that before it passes the handle to SQLite.
  GalleryDb unset;
  Lines expected_log;
  for (const GalleryDbCall& m : every_gallery_db_method()) {
    EXPECT_EQ(m.call(unset), SQLITE_MISUSE) << m.log_name;
    // One line is expected for each call, in the order of the calls, so add_favorites is there
    // twice. The text is SQLite's own for SQLITE_MISUSE.
    expected_log.push_back(std::string(m.log_name) + "\tbad parameter or other API misuse");
  }
  EXPECT_EQ(log_messages(), expected_log);
}

TEST_F(GalleryDbTest, ReadOnlyDatabaseFailsEveryWriteWithCode8) {
  // Rows for every write to find, so that no write is skipped for want of one.
  add_album(1, "a", 1);
  add_image(1, 10, 10);
  link(1, 1);
  exec("insert into _tags (id, name) values (1, 't'), (2, 'u')");
  exec("insert into _image_tag values (1, 2)");
  exec("insert into _caddie values ('u', 1)");
  exec("insert into _favorites values ('u', 1)");
  exec("insert into _users (username) values ('u')");
  // Taken through the fixture's own connection, which can still write. The comparison at the end
  // uses the same one.
  const Lines before = snapshot();

  // A second GalleryDb on a read-only connection to the same database, so db_ and the helpers go
  // on working beside it.
  GalleryDb read_only;
  read_only.set_handle(open_read_only());
  // Names the methods that must be refused. A method left out is expected to answer as a read, so
  // a new writing method has to be added here as well as to the list of calls.
  const char* const kWrites[] = {"add_category",
                                 "set_order_categories",
                                 "del_category",
                                 "move_categories",
                                 "update_categories",
                                 "update_categories_representative",
                                 "update_categories_image_order",
                                 "add_tag",
                                 "update_tags",
                                 "delete_tags",
                                 "merge_tags",
                                 "add_caddie",
                                 "clear_caddie",
                                 "add_favorites",
                                 "add_configs",
                                 "add_user_info",
                                 "add_users",
                                 "updte_users",
                                 "add_history",
                                 "add_log_viewer",
                                 "del_log_viewer"};
  // The helper makes the calls and returns the log lines they should leave. It knows nothing of
  // the methods, so the function passed in tells it which are writes.
  const Lines expected_log = gallery_test::expect_read_only_answers(
      read_only, every_gallery_db_method(), [&](const GalleryDbCall& m) {
        // Compares the contents of the names, not their pointers. Both add_favorites calls match
        // the one entry.
        bool is_write = false;
        for (const char* name : kWrites) is_write = is_write || std::string(name) == m.log_name;
        return is_write;
      });
  EXPECT_EQ(log_messages(), expected_log);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(GalleryDbTest, FailingQueryReturnsItsCodeAndAppendsNothing) {
  struct Case {
    const char* log_name;
    // The table taken away before the call. Where a query reads several tables it needn't be the
    // main one: get_categories loses its links and get_Language the table of Windows ids.
    const char* dropped;
    // Each call reports 1 when its output is as it should be after a failure. Lists start with one
    // element and must still hold just that. A single record reports 1 if its marked field is
    // unchanged. The text of get_recent_cats is the exception: it starts as "x" and must come back
    // empty, and a length of 0 plus 1 gives 1.
    std::function<int(GalleryDb&, size_t*)> call;  // *size: the out-list's length after
  };
  // clang-format off
  const Case cases[] = {
      {"get_categories", "_image_category", [](GalleryDb& g, size_t* n) { std::vector<CategoryRecord> l(1); int rc = g.get_categories("", &l); *n = l.size(); return rc; }},
      {"get_order_categories", "_categories", [](GalleryDb& g, size_t* n) { std::vector<CategoryRecord> l(1); int rc = g.get_order_categories("name DESC", &l); *n = l.size(); return rc; }},
      {"get_recent_cats", "_images", [](GalleryDb& g, size_t* n) { std::string out = "x"; int rc = g.get_recent_cats(&out); *n = out.size() + 1; return rc; }},
      {"get_tags", "_tags", [](GalleryDb& g, size_t* n) { std::vector<TagRecord> l(1); int rc = g.get_tags("", &l); *n = l.size(); return rc; }},
      {"get_caddies", "_caddie", [](GalleryDb& g, size_t* n) { std::vector<StringPair> l(1); int rc = g.get_caddies("u", "", &l); *n = l.size(); return rc; }},
      {"get_favorites", "_favorites", [](GalleryDb& g, size_t* n) { std::vector<StringPair> l(1); int rc = g.get_favorites("u", &l); *n = l.size(); return rc; }},
      {"get_configs", "_config", [](GalleryDb& g, size_t* n) { std::vector<ConfigEntry> l(1); int rc = g.get_configs({"a"}, &l); *n = l.size(); return rc; }},
      {"get_user_info", "_user_infos", [](GalleryDb& g, size_t* n) { UserInfoRecord r; r.user_id = "kept"; int rc = g.get_user_info("", &r); *n = r.user_id == "kept" ? 1 : 0; return rc; }},
      {"get_Language", "_lcid", [](GalleryDb& g, size_t* n) { std::vector<LanguageRecord> l(1); int rc = g.get_Language("0x0409", &l); *n = l.size(); return rc; }},
      {"get_users", "_users", [](GalleryDb& g, size_t* n) { std::vector<UserRecord> l(1); int rc = g.get_users(&l); *n = l.size(); return rc; }},
      {"get_summary", "_history", [](GalleryDb& g, size_t* n) { std::vector<SummaryRecord> l(1); int rc = g.get_summary("2019", "", "", &l); *n = l.size(); return rc; }},
      {"get_dashboard", "_history", [](GalleryDb& g, size_t* n) { DashboardCounts c; c.nb_images = 7; int rc = g.get_dashboard(&c); *n = c.nb_images == 7 ? 1 : 0; return rc; }},
      {"get_log_viewer", "_log_viewer", [](GalleryDb& g, size_t* n) { std::vector<LogViewerRecord> l(1); int rc = g.get_log_viewer(&l); *n = l.size(); return rc; }},
      {"get_log_folder", "_log_viewer", [](GalleryDb& g, size_t* n) { std::vector<std::string> l(1); int rc = g.get_log_folder(&l); *n = l.size(); return rc; }},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_name);
    // Dropping a table can be rolled back in SQLite, so the savepoint lets every case start with
    // all the tables and rows.
    exec("savepoint drop_one");
    exec(std::string("drop table ") + c.dropped);
    size_t size = 0;
    EXPECT_EQ(c.call(db_, &size), SQLITE_ERROR);
    EXPECT_EQ(size, 1u);
    // Rolling back to a savepoint restores the table but leaves the savepoint open. The release
    // ends it, and with it the transaction it began.
    exec("rollback to drop_one; release drop_one");
    Lines log = log_messages();
    // Ends the test here if nothing was logged, since back() on an empty list is undefined.
    ASSERT_FALSE(log.empty());
    // Only the last line is looked at, so lines from earlier cases don't matter.
    EXPECT_EQ(log.back(), std::string(c.log_name) + "\tno such table: " + c.dropped);
  }
}

// Covers arguments that stand for one id or for a sort order. A bad one stops the call with
// SQLITE_MISMATCH before any SQL runs, whereas a bad piece in a list of ids is merely skipped.
TEST_F(GalleryDbTest, RejectedIdOrOrderRunsNothing) {
  add_album(1, "a", 1);
  add_image(1, 10, 10);
  link(1, 1);
  exec("insert into _tags (id, name) values (1, 't')");
  const Lines before = snapshot();
  // Starts with 1, the id of rows that exist. A conversion that stopped at the first character
  // that is no digit would take it for album 1 and change data.
  const std::string hostile = "1 or 1=1";
  CategoryRecord album;
  album.id_uppercat = hostile;
  CategoryRecord named;
  named.id = hostile;
  named.name = "renamed";
  HistoryRecord view;
  view.image_id = "x";
  std::vector<CategoryRecord> albums;
  std::vector<StringPair> pairs;
  int new_id = -1;
  EXPECT_EQ(db_.add_category(album, &new_id), SQLITE_MISMATCH);
  // The output id is set to 0 on failure too, so a caller doesn't go on with an old value.
  EXPECT_EQ(new_id, 0);
  EXPECT_EQ(db_.del_category("delete_orphans", hostile, {}), SQLITE_MISMATCH);
  // The valid "1" doesn't help, because the id in the record is the one that counts.
  EXPECT_EQ(db_.update_categories("1", named), SQLITE_MISMATCH);
  EXPECT_EQ(db_.update_categories_representative("1", hostile), SQLITE_MISMATCH);
  EXPECT_EQ(db_.update_categories_image_order(hostile, "x"), SQLITE_MISMATCH);
  EXPECT_EQ(db_.merge_tags(hostile, "1"), SQLITE_MISMATCH);
  EXPECT_EQ(db_.get_caddies("u", hostile, &pairs), SQLITE_MISMATCH);
  EXPECT_EQ(db_.add_history(view), SQLITE_MISMATCH);
  // The order must be one of the fixed texts: rank is a column of the table and is still refused.
  EXPECT_EQ(db_.get_order_categories("rank", &albums), SQLITE_MISMATCH);
  EXPECT_EQ(db_.get_order_categories("name ASC; drop table _tags", &albums), SQLITE_MISMATCH);
  EXPECT_TRUE(albums.empty());
  EXPECT_EQ(snapshot(), before);
  // A refused argument is told by the return code alone and leaves no line in the log.
  EXPECT_TRUE(log_messages().empty());
}

// ---- albums ----

TEST_F(GalleryDbTest, AddCategoryTopLevelThenSubAlbum) {
  CategoryRecord top;
  top.name = "x'); DROP TABLE _tags;--";
  // A parent of "0" asks for a top-level album. What gets stored is the album's own id as parent
  // and as path.
  top.id_uppercat = "0";
  top.lastmodified = 1234;
  top.dir = "/photos/it's";
  int id = 0;
  ASSERT_EQ(db_.add_category(top, &id), SQLITE_OK);
  EXPECT_EQ(id, 1);
  CategoryRecord sub;
  sub.name = "sub";
  // The path is the parent's path with the new id behind it: "1" and 2 give "1,2".
  sub.id_uppercat = "1";
  ASSERT_EQ(db_.add_category(sub, &id), SQLITE_OK);
  EXPECT_EQ(id, 2);
  // A new album takes rank 1 and those already there move down by one, so the first album ends
  // with rank 2 and the second with 1.
  EXPECT_EQ(rows("select id, name, id_uppercat, uppercats, rank, lastmodified, dir"
                 " from _categories order by id"),
            (Lines{"1|x'); DROP TABLE _tags;--|1|1|2|1234|/photos/it's", "2|sub|1|1,2|1|0|"}));
  EXPECT_EQ(value("select count(*) from sqlite_master where name = '_tags'"), "1");
}

TEST_F(GalleryDbTest, AddCategoryFailureChangesNothing) {
  add_album(1, "old", 1);
  // The condition holds for an update that raises a rank and lets others pass. Album 1 is there so
  // that the raise, from 1 to 2, has a row to meet.
  fail_when("UPDATE", "_categories", "NEW.rank > OLD.rank");  // the rank raise
  const Lines before = snapshot();
  CategoryRecord record;
  record.name = "new";
  record.id_uppercat = "0";
  int id = -1;
  EXPECT_EQ(db_.add_category(record, &id), SQLITE_CONSTRAINT);
  // The id is 0 although a row may have been inserted before the failure, as that row is gone
  // again.
  EXPECT_EQ(id, 0);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"add_category\tforced failure"}));
}

TEST_F(GalleryDbTest, GetCategoriesByList) {
  // The ranks run against the ids, so a list sorted by id would not pass: by rank the order is 5,
  // 3, 7.
  add_album(3, "c", 2);
  add_album(5, "e", 1);
  add_album(7, "g", 3);
  add_image(1, 100, 0);
  add_image(2, 200, 0);
  link(1, 5);
  link(2, 5);
  struct Case {
    const char* ids;
    Lines expected;
  };
  // An empty text means all albums, while a text with no usable id means none. In "3, x ,7" only
  // the middle piece is dropped. The last case holds a single piece that is no number, so it
  // selects nothing.
  const Case cases[] = {
      {"", {"5", "3", "7"}}, {"3,5", {"5", "3"}}, {"3, x ,7", {"3", "7"}}, {"x", {}},
      {"3) or (1=1", {}},
  };
  for (const Case& c : cases) {
    std::vector<CategoryRecord> list;
    ASSERT_EQ(db_.get_categories(c.ids, &list), SQLITE_OK) << c.ids;
    EXPECT_EQ(ids(list), c.expected) << c.ids;
  }
  std::vector<CategoryRecord> list(1);  // appended to
  ASSERT_EQ(db_.get_categories("", &list), SQLITE_OK);
  ASSERT_EQ(list.size(), 4u);
  // Index 0 is the element that was there before the call, so 1 is album 5, first by rank.
  EXPECT_EQ(list[1].image_count, 2);
  EXPECT_EQ(list[1].date_available, 200);  // of the image with the highest id
  EXPECT_EQ(list[1].uppercats, "5");
  EXPECT_EQ(list[1].rank, "1");
  // Album 3 has no images and is listed all the same, with zeros.
  EXPECT_EQ(list[2].image_count, 0);
  EXPECT_EQ(list[2].date_available, 0);
}

TEST_F(GalleryDbTest, GetOrderCategoriesByFixedOrders) {
  // The paths are chosen for the sort by a.uppercats, which compares text: "0" comes before "1",
  // and "1" before "1,2", giving 3, 1, 2.
  add_album(1, "b", 1, "1");
  add_album(2, "a", 2, "1,2");
  add_album(3, "c", 3, "0");
  add_image(1, /*available*/ 500, /*creation*/ 100);
  add_image(2, 400, 300);
  add_image(3, 600, 50);
  // Album 1 gets images 1 and 2, album 2 gets image 3 and album 3 none. Sorting by a date goes
  // through the images, so album 3 is missing from those answers but present in the orders by name
  // and path.
  link(1, 1);
  link(2, 1);
  link(3, 2);
  struct Case {
    const char* order;
    Lines expected;
  };
  const Case cases[] = {
      {"date_creation DESC", {"1", "2"}},   // max 300, 50
      {"date_creation ASC", {"2", "1"}},    // min 50, 100
      {"date_available DESC", {"2", "1"}},  // max 600, 500
      {"date_available ASC", {"1", "2"}},   // min 400, 600
      {"name ASC", {"2", "1", "3"}},       {"name DESC", {"3", "1", "2"}},
      {"a.uppercats", {"3", "1", "2"}},
  };
  for (const Case& c : cases) {
    std::vector<CategoryRecord> list;
    ASSERT_EQ(db_.get_order_categories(c.order, &list), SQLITE_OK) << c.order;
    EXPECT_EQ(ids(list), c.expected) << c.order;
    if (!list.empty()) {
      // This method leaves image_count at 0 even for albums with images. A caller that needs the
      // count has to use get_categories.
      EXPECT_EQ(list[0].image_count, 0) << c.order;
    }
  }
}

TEST_F(GalleryDbTest, SetOrderCategories) {
  add_album(3, "c", 5);
  add_album(7, "g", 6);
  add_album(9, "i", 4);
  // The rank is the position among the valid ids: "x" is skipped and uses up no number, so 7, 3, 9
  // get 1, 2, 3 without a gap.
  ASSERT_EQ(db_.set_order_categories({"7", "x", "3", "9"}), SQLITE_OK);
  EXPECT_EQ(rows("select id, rank from _categories order by id"), (Lines{"3|2", "7|1", "9|3"}));

  fail_when("UPDATE", "_categories", "NEW.rank = 2");
  const Lines before = snapshot();
  // Album 9 comes first and goes from rank 3 to 1 before album 3 is refused rank 2. That first
  // change must not stay.
  EXPECT_EQ(db_.set_order_categories({"9", "3", "7"}), SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"set_order_categories\tforced failure"}));
}

TEST_F(GalleryDbTest, DelCategoryByMode) {
  struct Case {
    const char* mode;
    Lines images;
    Lines caddie;  // the favorites and tag links are kept alike
  };
  // Image 10 is in the deleted album only, image 11 also in album 2. With delete_orphans the row
  // of image 10 goes, with keep it stays. In both modes image 10 loses its caddie, favorite and
  // tag entries, so keep saves the image but not what refers to it.
  const Case cases[] = {
      {"delete_orphans", {"11"}, {"11"}},
      {"keep", {"10", "11"}, {"11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Both cases use the same ids, so the tables are emptied first.
    exec(
        "delete from _categories; delete from _images; delete from _image_category;"
        " delete from _caddie; delete from _favorites; delete from _image_tag");
    add_album(1, "gone", 1);
    add_album(2, "stays", 2);
    // Lies below album 1, the one to be deleted, so its path has to lose the leading 1.
    add_album(3, "moved", 3, "1,3");
    add_image(10, 0, 0);  // in album 1 only
    add_image(11, 0, 0);  // in albums 1 and 2
    link(10, 1);
    link(11, 1);
    link(11, 2);
    exec("insert into _caddie values ('u', 10), ('u', 11)");
    exec("insert into _favorites values ('u', 10), ('u', 11)");
    exec("insert into _image_tag values (10, 1), (11, 1)");
    CategoryRecord rewrite;
    rewrite.id = "3";
    // The new paths of the albums below come from the caller. The text is cleaned before it is
    // stored: "3, x" becomes "3".
    rewrite.uppercats = "3, x";
    ASSERT_EQ(db_.del_category(c.mode, "1", {rewrite}), SQLITE_OK);
    EXPECT_EQ(rows("select id, uppercats from _categories order by id"), (Lines{"2|2", "3|3"}));
    EXPECT_EQ(rows("select id from _images order by id"), c.images);
    EXPECT_EQ(rows("select element_id from _caddie"), c.caddie);
    EXPECT_EQ(rows("select image_id from _favorites"), c.caddie);
    EXPECT_EQ(rows("select image_id from _image_tag"), c.caddie);
    // All links to the deleted album go, whatever the mode. The link of image 11 to album 2 is the
    // only one left.
    EXPECT_EQ(rows("select image_id, category_id from _image_category"), (Lines{"11|2"}));
  }
}

TEST_F(GalleryDbTest, DelCategoryFailureChangesNothing) {
  add_album(1, "gone", 1);
  add_album(3, "moved", 3, "1,3");
  add_image(10, 0, 0);
  link(10, 1);
  exec("insert into _caddie values ('u', 10)");
  fail_when("DELETE", "_image_category", "1");  // the last statement of the batch
  const Lines before = snapshot();
  CategoryRecord rewrite;
  rewrite.id = "3";
  rewrite.uppercats = "3";
  // With this mode the batch also deletes image 10 and rewrites the path of album 3, so both must
  // be back, along with the album and the caddie entry.
  EXPECT_EQ(db_.del_category("delete_orphans", "1", {rewrite}), SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"del_category\tforced failure"}));
}

TEST_F(GalleryDbTest, MoveCategoriesRewritesPathsAndParents) {
  add_album(2, "b", 1);
  add_album(10, "j", 2);
  add_album(11, "k", 3);
  // Key is the album, value its new path. "5, 2" is stored without the space. The key "x" is no id
  // and is skipped, and a path with no id in it leaves album 11 as it was.
  const std::map<std::string, std::string> moves = {
      {"10", "2,10"}, {"2", "5, 2"}, {"x", "1"}, {"11", "'); drop table _tags;--"}};
  ASSERT_EQ(db_.move_categories(moves), SQLITE_OK);
  // The parent is the id before the last in the path: "2,10" gives album 10 the parent 2. Album 5
  // has no row, so a parent isn't checked for existence.
  EXPECT_EQ(rows("select id, id_uppercat, uppercats from _categories order by id"),
            (Lines{"2|5|5,2", "10|2|2,10", "11|11|11"}));
  // Back to the top level: the album is its own parent again.
  ASSERT_EQ(db_.move_categories({{"2", "2"}}), SQLITE_OK);
  EXPECT_EQ(rows("select id, id_uppercat, uppercats from _categories where id = 2"),
            (Lines{"2|2|2"}));

  fail_when("UPDATE", "_categories", "NEW.id = 10");
  const Lines before = snapshot();
  // The map sorts its keys as text, so "10" stands before "2".
  EXPECT_EQ(db_.move_categories({{"2", "2"}, {"10", "10"}}), SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"move_categories\tforced failure"}));
}

TEST_F(GalleryDbTest, UpdateCategoriesUsesTheRecordsId) {
  add_album(4, "old", 1);
  add_album(5, "other", 2);
  CategoryRecord record;
  record.id = "4";
  record.name = "it's \"new\"";
  record.comment = "x'); DROP TABLE _categories;--";
  // The first argument names album 5, yet album 4 is changed, as the record's id decides. Album 5
  // keeps its name and its null comment.
  ASSERT_EQ(db_.update_categories("5", record), SQLITE_OK);
  EXPECT_EQ(rows("select id, name, comment from _categories order by id"),
            (Lines{"4|it's \"new\"|x'); DROP TABLE _categories;--", "5|other|<null>"}));
}

TEST_F(GalleryDbTest, UpdateCategoriesRepresentativeLinksTheImageOnce) {
  add_album(4, "a", 1);
  add_image(9, 0, 0);
  // Choosing a picture also links it to the album if it isn't linked yet. The second call must not
  // add another link or fail on the existing one.
  ASSERT_EQ(db_.update_categories_representative("4", "9"), SQLITE_OK);
  ASSERT_EQ(db_.update_categories_representative("4", "9"), SQLITE_OK);  // already linked
  EXPECT_EQ(value("select representative_picture_id from _categories where id = 4"), "9");
  // The link made here has the image's id, 9, as its rank.
  EXPECT_EQ(rows("select image_id, category_id, rank from _image_category"), (Lines{"9|4|9"}));
}

TEST_F(GalleryDbTest, UpdateCategoriesImageOrder) {
  add_album(4, "a", 1);
  ASSERT_EQ(db_.update_categories_image_order("4", "date_creation DESC"), SQLITE_OK);
  EXPECT_EQ(value("select image_order from _categories"), "date_creation DESC");
  // "default" isn't stored as text: it clears the column to null, and the query below keeps null
  // apart from an empty text.
  ASSERT_EQ(db_.update_categories_image_order("4", "default"), SQLITE_OK);
  EXPECT_EQ(value("select ifnull(image_order, '<null>') from _categories"), "<null>");
}

TEST_F(GalleryDbTest, GetRecentCats) {
  // Filled beforehand to show that the call replaces the text and doesn't add to it, even when
  // there is nothing to report.
  std::string out = "stale";
  ASSERT_EQ(db_.get_recent_cats(&out), SQLITE_OK);
  EXPECT_EQ(out, "");  // no images
  // The dates are whole days in seconds: image 1 is on day 1, images 2 and 3 are on day 2, at
  // 172800.
  add_image(1, 0, 0, /*day*/ 86400);
  add_image(2, 0, 0, 86400 * 2);
  add_image(3, 0, 0, 86400 * 2);
  link(1, 7);
  link(2, 4);
  link(3, 2);
  link(3, 4);
  ASSERT_EQ(db_.get_recent_cats(&out), SQLITE_OK);
  // Only the newest day counts, so album 7, which has just image 1, is left out. Images 2 and 3
  // give the albums 4, 2 and 4, reported once each in ascending order.
  EXPECT_EQ(out, "2,4");
}

}  // namespace
}  // namespace gallery
