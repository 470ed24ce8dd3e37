// ImageDb: the conventions every method of the image rows, batch actions,
// links and maintenance follows (null handle, read-only database, failing
// queries), and the methods on single image rows.
#include "storage/image_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "storage/database_connection.h"
#include "support/image_fixture.h"
#include "support/read_only_calls.h"

namespace gallery {
namespace {

using Lines = std::vector<std::string>;
using gallery_test::TestImage;
using gallery_test::utc_time;

class ImageDbTest : public gallery_test::ImageDbFixture {
 protected:
  // Two albums, three images, tags, caddie and favorites: something for
  // every write to change.
  void add_basic_gallery() {
    add_album(1, "one");
    add_album(2, "two");
    for (int id = 1; id <= 3; ++id) add_image(id, 1000 * id, 500 * id);
    link_album(1, 1);
    link_album(2, 1);
    link_album(3, 2);
    add_tag(1, "t1");
    add_tag(2, "t2");
    link_tag(1, 1);
    add_caddie("u", 1);
    add_favorite("u", 1);
    exec("update _categories set representative_picture_id = 1 where id = 1");
  }
  // Albums 1 and 2; images 1 and 2 in album 1, image 1 in album 2 as well.
  void add_shared_image_albums() {
    add_album(1, "one");
    add_album(2, "two");
    add_image(1);
    add_image(2);
    link_album(1, 1);
    link_album(2, 1);
    link_album(1, 2);
  }
};

struct ImageDbCall {
  const char* log_name;  // "" when the method does not log
  bool writes;
  std::function<int(ImageDb&)> call;
  const char* null_log_name = nullptr;  // when it logs otherwise without a handle
};

std::vector<ImageDbCall> every_image_db_method() {
  ImageRecord image;
  image.id = "1";
  image.name = "n";
  image.file = "f.jpg";
  PhotoEditRecord photo;
  photo.id = "1";
  photo.name = "n";
  photo.album_ids = "1";
  ImportEntry rank{"1", "1", "", "5"};
  // clang-format off
  return {
      {"refresh_orderby", false, [](ImageDb& d) { std::string o; return d.refresh_orderby(&o); }},
      {"exist_image", false, [](ImageDb& d) { int n = 0; return d.exist_image("1", "k", &n); }},
      {"get_image_md5", false, [](ImageDb& d) { std::vector<StringPair> l; return d.get_image_md5("", &l); }},
      {"add_image", true, [=](ImageDb& d) { int id = 0; return d.add_image("1", image, &id); }},
      {"update_images", true, [=](ImageDb& d) { return d.update_images_texts({image}); }},
      {"update_images", true, [=](ImageDb& d) { return d.update_images_geometry(image); }},
      {"del_image", true, [](ImageDb& d) { return d.del_image("1"); }},
      {"update_images_hit", true, [](ImageDb& d) { return d.update_images_hit("1"); }},
      {"update_images_rank", true, [=](ImageDb& d) { return d.update_images_rank({rank}); }},
      {"save_photo", true, [=](ImageDb& d) { return d.save_photo(photo); }},
      {"get_photo", false, [](ImageDb& d) { PhotoEditRecord r; return d.get_photo("1", &r); }},
      {"title", true, [](ImageDb& d) { return d.update_images("title", "1", "x"); }, "update_images"},
      {"get_image_authors", false, [](ImageDb& d) { std::map<std::string, int> m; return d.get_image_authors(&m); }},
      {"get_image_tags", false, [](ImageDb& d) { std::vector<ImageTagRow> l; return d.get_image_tags("", &l); }},
      {"get_image_tags_count", false, [](ImageDb& d) { int n = 0; return d.get_image_tags_count("", &n); }},
      {"get_menubar_tags", false, [](ImageDb& d) { std::vector<ImageTagRow> l; return d.get_menubar_tags("", &l); }},
      {"get_image_properties", false, [](ImageDb& d) { std::string a, t; return d.get_image_properties("1", &a, &t); }},
      {"add_image_tags", true, [](ImageDb& d) { return d.add_image_tags("1", {{"1", "2"}}); }},
      {"get_image_gategories", false, [](ImageDb& d) { std::vector<std::string> l; return d.get_image_gategories("1", &l); }},
      {"update_images_byzone", true, [](ImageDb& d) { return d.update_images_byzone(-480); }},
      {"get_files", false, [](ImageDb& d) { std::vector<std::string> p, c; return d.get_files("", "", &p, &c); }},
      {"", false, [](ImageDb& d) { int n = 0; return d.count_orphan_images(&n); }},
      {"delete_orphans", true, [](ImageDb& d) { return d.delete_orphans(); }},
      {"get_nb_cat_images", false, [](ImageDb& d) { int n = 0; return d.get_nb_cat_images(&n); }},
      {"set_representative_picture_id", true, [](ImageDb& d) { return d.set_representative_picture_id("1"); }},
      {"get_images_by_ids", false, [](ImageDb& d) { std::vector<ImageRecord> l; return d.get_images_by_ids("1", &l); }},
      {"get_images_all_ids", false, [](ImageDb& d) { std::vector<ImageRecord> l; return d.get_images_all_ids("1", {"1"}, &l); }},
      {"get_images_by_cats", false, [](ImageDb& d) { std::vector<ImageRecord> l; return d.get_images_by_cats("1", 0, &l); }},
  };
  // clang-format on
}

TEST_F(ImageDbTest, NullHandleLogsAndFailsEveryWrite) {
  ImageDb unset;
  Lines expected_log;
  for (const ImageDbCall& m : every_image_db_method()) {
    EXPECT_EQ(m.call(unset), m.writes ? SQLITE_MISUSE : SQLITE_OK) << m.log_name;
    const char* name = m.null_log_name != nullptr ? m.null_log_name : m.log_name;
    if (*name != '\0') {
      expected_log.push_back(std::string(name) + "\tbad parameter or other API misuse");
    }
  }
  EXPECT_EQ(log_messages(), expected_log);
}

TEST_F(ImageDbTest, ReadOnlyDatabaseFailsEveryWriteWithCode8) {
  add_basic_gallery();
  exec("update _categories set representative_picture_id = 1 where id = 2");  // a cover to repair
  const Lines before = snapshot();
  ImageDb read_only;
  read_only.set_handle(open_read_only());
  const Lines expected_log = gallery_test::expect_read_only_answers(
      read_only, every_image_db_method(), [](const ImageDbCall& m) { return m.writes; });
  EXPECT_EQ(log_messages(), expected_log);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ImageDbTest, FailingQueryLogsAndLeavesTheOutputAlone) {
  add_basic_gallery();
  struct Case {
    const char* log_name;
    const char* dropped;
    std::function<bool(ImageDb&)> call;  // true when the output is unchanged and 0 returned
  };
  // clang-format off
  const Case cases[] = {
      {"refresh_orderby", "_config", [](ImageDb& d) { std::string o; return d.refresh_orderby(&o) == 0 && d.order_text() == " ORDER BY a.date_creation DESC, a.file ASC "; }},
      {"exist_image", "_categories", [](ImageDb& d) { int n = 5; return d.exist_image("1", "k", &n) == 0 && n == 0; }},
      {"get_image_md5", "_categories", [](ImageDb& d) { std::vector<StringPair> l(1); return d.get_image_md5("", &l) == 0 && l.size() == 1; }},
      {"get_photo", "_image_tag", [](ImageDb& d) { PhotoEditRecord r; r.tag_ids = "kept"; return d.get_photo("1", &r) == 0 && r.tag_ids == "kept" && r.album_ids == "1"; }},
      {"get_image_authors", "_images", [](ImageDb& d) { std::map<std::string, int> m{{"a", 1}}; return d.get_image_authors(&m) == 0 && m.size() == 1; }},
      {"get_image_tags", "_tags", [](ImageDb& d) { std::vector<ImageTagRow> l(1); return d.get_image_tags("", &l) == 0 && l.size() == 1; }},
      {"get_image_tags_count", "_tags", [](ImageDb& d) { int n = 7; return d.get_image_tags_count("1", &n) == 0 && n == 7; }},
      {"get_menubar_tags", "_tags", [](ImageDb& d) { std::vector<ImageTagRow> l(1); return d.get_menubar_tags("1", &l) == 0 && l.size() == 1; }},
      {"get_image_properties", "_image_tag", [](ImageDb& d) { std::string a, t; return d.get_image_properties("1", &a, &t) == 0 && a == ",1," && t == ","; }},
      {"get_image_gategories", "_image_category", [](ImageDb& d) { std::vector<std::string> l(1); return d.get_image_gategories("1", &l) == 0 && l.size() == 1; }},
      {"get_files", "_images", [](ImageDb& d) { std::vector<std::string> p(1), c; return d.get_files("1", "", &p, &c) == 0 && p.size() == 1 && c.empty(); }},
      {"get_nb_cat_images", "_image_category", [](ImageDb& d) { int n = 7; return d.get_nb_cat_images(&n) == 0 && n == 7; }},
      {"get_images_by_ids", "_images", [](ImageDb& d) { std::vector<ImageRecord> l(1); return d.get_images_by_ids("1", &l) == 0 && l.size() == 1; }},
      {"get_images_all_ids", "_images", [](ImageDb& d) { std::vector<ImageRecord> l(1); return d.get_images_all_ids("1", {"1"}, &l) == 0 && l.size() == 1; }},
      {"get_images_by_cats", "_image_category", [](ImageDb& d) { std::vector<ImageRecord> l(1); return d.get_images_by_cats("1", 0, &l) == 0 && l.size() == 1; }},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_name);
    exec("savepoint drop_one");
    exec(std::string("drop table ") + c.dropped);
    EXPECT_TRUE(c.call(images_));
    exec("rollback to drop_one; release drop_one");
    Lines log = log_messages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), std::string(c.log_name) + "\tno such table: " + c.dropped);
  }
}

// ---- refresh_orderby ----

TEST_F(ImageDbTest, RefreshOrderbyUsesOnlyAValidStoredOrder) {
  add_image(TestImage{.id = 1, .file = "b.jpg", .date_creation = 10, .hit = 5});
  add_image(TestImage{.id = 2, .file = "a.jpg", .date_creation = 10, .hit = 1});
  add_image(TestImage{.id = 3, .file = "c.jpg", .date_creation = 30, .hit = 5});
  struct Case {
    const char* stored;  // nullptr: no row
    const char* order_by;
    const char* order_text;
    Lines ids;  // "select a.id from _images a" + order text
  };
  const char* kDefault = " ORDER BY date_creation DESC, file ASC ";
  const char* kDefaultText = " ORDER BY a.date_creation DESC, a.file ASC ";
  const Case cases[] = {
      {nullptr, kDefault, kDefaultText, {"3", "2", "1"}},
      {"", kDefault, kDefaultText, {"3", "2", "1"}},
      {"ORDER BY hit DESC, rank ASC",
       "ORDER BY hit DESC, rank ASC",
       " ORDER BY a.hit DESC, a.id ASC ",
       {"1", "3", "2"}},
      {"order by hit desc, hit asc, rank desc",
       "order by hit desc, hit asc, rank desc",
       " ORDER BY a.hit DESC, a.hit ASC, a.id DESC ",
       {"3", "1", "2"}},
      // A hostile or unknown stored order gives the default order.
      {"ORDER BY hit DESC; drop table _images", kDefault, kDefaultText, {"3", "2", "1"}},
      {"ORDER BY (select 1/0) DESC", kDefault, kDefaultText, {"3", "2", "1"}},
      {"ORDER BY id DESC", kDefault, kDefaultText, {"3", "2", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored == nullptr ? "(none)" : c.stored);
    exec("delete from _config");
    if (c.stored != nullptr) {
      exec("insert into _config values ('order_by', '" + std::string(c.stored) + "')");
    }
    std::string order_by = "old";
    EXPECT_EQ(images_.refresh_orderby(&order_by), 0);
    EXPECT_EQ(order_by, c.order_by);
    EXPECT_EQ(images_.order_text(), c.order_text);
    EXPECT_EQ(rows("select a.id from _images a" + images_.order_text()), c.ids);
  }
  EXPECT_TRUE(log_messages().empty());
}

// ---- exist_image, get_image_md5 ----

TEST_F(ImageDbTest, ExistImageCountsTheKeyInTheAlbumOnly) {
  add_album(1, "one");
  add_album(2, "two");
  add_image(TestImage{.id = 1, .md5sum = "it's"});
  add_image(TestImage{.id = 2, .md5sum = "k2"});
  link_album(1, 1);
  link_album(2, 2);
  struct Case {
    const char* album;
    const char* key;
    int count;
  };
  const Case cases[] = {
      {"1", "it's", 1},        {"2", "it's", 0},      {"2", "k2", 1},
      {"1", "' or '1'='1", 0}, {"1 or 1=1", "k2", 0}, {"", "k2", 0},
  };
  for (const Case& c : cases) {
    int count = -1;
    EXPECT_EQ(images_.exist_image(c.album, c.key, &count), 0);
    EXPECT_EQ(count, c.count) << c.album << " " << c.key;
  }
}

TEST_F(ImageDbTest, GetImageMd5ByFolder) {
  add_album(1, "one");
  add_album(2, "two");
  add_album(3, "three");
  exec("update _categories set dir = '/p/it''s' where id = 1");
  exec("update _categories set dir = '/q' where id = 2");
  add_image(TestImage{.id = 1, .md5sum = "k1"});
  add_image(TestImage{.id = 2, .md5sum = "k2"});
  add_image(TestImage{.id = 3, .md5sum = "k3"});
  link_album(1, 1);
  link_album(2, 2);
  link_album(3, 3);
  auto pairs_of = [&](const std::string& folder) {
    std::vector<StringPair> pairs;
    EXPECT_EQ(images_.get_image_md5(folder, &pairs), 0);
    Lines out;
    for (const StringPair& p : pairs) out.push_back(p.first + ":" + p.second);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(pairs_of(""), (Lines{"1:k1", "2:k2"}));
  EXPECT_EQ(pairs_of("/p/it's"), (Lines{"1:k1"}));
  EXPECT_EQ(pairs_of("/p"), (Lines{}));
  EXPECT_EQ(pairs_of("' or ''='"), (Lines{}));
}

// ---- add_image ----

TEST_F(ImageDbTest, AddImageStoresTheRowItsDaysAndItsAlbumLink) {
  add_album(4, "four");
  add_image(7);  // so that the new id is not 1
  ImageRecord r;
  r.file = "IMG_1.JPG";
  r.filesize = 25;
  r.width = 640;
  r.height = 480;
  r.date_available = utc_time(2021, 5, 4, 23, 30);
  r.date_creation = utc_time(1969, 7, 20, 20, 17);  // before 1970
  r.lastmodified = 99;
  r.name = "it's \"mine\"";
  r.added_by = "me";
  r.path = "/_upload/a/IMG_1.JPG";
  r.ext = "jpg";
  r.rotation = 6;
  r.ratio = 1.5f;
  r.duration = 12;
  r.md5sum = "123";
  r.longitude = -73.25f;  // west
  r.latitude = -33.5f;    // south
  int id = 0;
  ASSERT_EQ(images_.add_image("4", r, &id), SQLITE_OK);
  EXPECT_EQ(id, 8);
  EXPECT_EQ(rows("select file, filesize, width, height, date_available, date_creation,"
                 " lastmodified, name, added_by, path, ext, rotation, ratio, duration, md5sum,"
                 " level, longitude, latitude, hit from _images where id = 8"),
            (Lines{"IMG_1.JPG|25|640|480|" + std::to_string(r.date_available) + "|" +
                   std::to_string(r.date_creation) +
                   "|99|it's \"mine\"|me|/_upload/a/IMG_1.JPG|jpg|6|1.5|12|123|0|-73.25|-33.5|0"}));
  // The day columns are integers: 00:00 UTC of the date (TZ=UTC here).
  EXPECT_EQ(rows("select typeof(date_metadata_update), date_metadata_update,"
                 " typeof(date_creation_day), date_creation_day from _images where id = 8"),
            (Lines{"integer|" + std::to_string(utc_time(2021, 5, 4)) + "|integer|" +
                   std::to_string(utc_time(1969, 7, 20))}));
  EXPECT_EQ(rows("select image_id, category_id, rank from _image_category"), (Lines{"8|4|8"}));
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(ImageDbTest, AddImageThatCannotBeLinkedAddsNothing) {
  add_album(4, "four");
  fail_when("INSERT", "_image_category", "1");
  const Lines before = snapshot();
  ImageRecord r;
  r.file = "a.jpg";
  int id = -1;
  EXPECT_EQ(images_.add_image("4", r, &id), SQLITE_CONSTRAINT);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(snapshot(), before);  // no image without an album
  EXPECT_EQ(log_messages(), (Lines{"add_image\tforced failure"}));

  EXPECT_EQ(images_.add_image("4) or (1=1", r, &id), SQLITE_MISMATCH);
  EXPECT_EQ(snapshot(), before);
}

// The import's statements are kept for the handle set: the next handle set
// gets its own, and the former one can close at once.
TEST_F(ImageDbTest, AddImageAndItsCheckFollowTheHandleSet) {
  add_album(4, "four");
  sqlite3* other = nullptr;
  ASSERT_EQ(
      open_keyed_database(sqlite3_db_filename(handle_, "main"), SQLITE_OPEN_READWRITE, &other),
      SQLITE_OK);
  ImageDb images;
  images.set_handle(other);
  ImageRecord r;
  r.file = "a.jpg";
  for (const char* key : {"k1", "k2"}) {
    r.md5sum = key;
    int count = -1;
    EXPECT_EQ(images.exist_image("4", key, &count), 0);
    EXPECT_EQ(count, 0) << key;
    int id = 0;
    ASSERT_EQ(images.add_image("4", r, &id), SQLITE_OK);
    EXPECT_EQ(images.exist_image("4", key, &count), 0);
    EXPECT_EQ(count, 1) << key;  // the kept check sees the new row
  }
  images.set_handle(handle_);
  EXPECT_EQ(sqlite3_close(other), SQLITE_OK);  // no statement of it left
  r.md5sum = "k3";
  int id = 0;
  ASSERT_EQ(images.add_image("4", r, &id), SQLITE_OK);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(rows("select image_id, category_id, rank from _image_category order by image_id"),
            (Lines{"1|4|1", "2|4|2", "3|4|3"}));
  EXPECT_EQ(rows("select count(*) from _images where date_creation_day is not null"), (Lines{"3"}));
  images.set_handle(nullptr);
  // The full-text index keeps statements of its own; none of the import's
  // is left.
  for (sqlite3_stmt* s = sqlite3_next_stmt(handle_, nullptr); s != nullptr;
       s = sqlite3_next_stmt(handle_, s)) {
    const std::string sql = sqlite3_sql(s);
    EXPECT_EQ(sql.find("_image_category"), std::string::npos) << sql;
    EXPECT_EQ(sql.find("insert into _images"), std::string::npos) << sql;
  }
  EXPECT_TRUE(log_messages().empty());
}

// ---- update_images_texts, update_images_geometry ----

TEST_F(ImageDbTest, UpdateImagesTextsSkipsUntitledRecords) {
  add_image(TestImage{.id = 1, .name = "a", .author = "x"});
  add_image(TestImage{.id = 2, .name = "b", .author = "y"});
  add_image(TestImage{.id = 3, .name = "c"});
  ImageRecord first;
  first.id = "1";
  first.name = "it's";
  first.author = "au";
  first.comment = "co";
  ImageRecord untitled;
  untitled.id = "2";
  untitled.author = "changed";
  ImageRecord hostile;
  hostile.id = "3 or 1=1";
  hostile.name = "all";
  ASSERT_EQ(images_.update_images_texts({first, untitled, hostile}), SQLITE_OK);
  EXPECT_EQ(rows("select id, name, author, comment from _images order by id"),
            (Lines{"1|it's|au|co", "2|b|y|<null>", "3|c|<null>|<null>"}));
}

TEST_F(ImageDbTest, UpdateImagesTextsFailureChangesNothing) {
  add_image(TestImage{.id = 1, .name = "a"});
  add_image(TestImage{.id = 2, .name = "b"});
  fail_when("UPDATE", "_images", "OLD.id = 2");
  const Lines before = snapshot();
  ImageRecord one;
  one.id = "1";
  one.name = "new";
  ImageRecord two = one;
  two.id = "2";
  EXPECT_EQ(images_.update_images_texts({one, two}), SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"update_images\tforced failure"}));
}

TEST_F(ImageDbTest, UpdateImagesGeometry) {
  add_image(1);
  add_image(2);
  ImageRecord r;
  r.id = "1";
  r.width = 10;
  r.height = 20;
  r.rotation = 3;
  r.coi = "/_data/a_coi.png";
  ASSERT_EQ(images_.update_images_geometry(r), SQLITE_OK);
  r.id = "2 or 1=1";
  EXPECT_EQ(images_.update_images_geometry(r), SQLITE_MISMATCH);
  EXPECT_EQ(rows("select id, width, height, rotation, coi from _images order by id"),
            (Lines{"1|10|20|3|/_data/a_coi.png", "2|0|0|1|<null>"}));
}

// ---- del_image, update_images_hit, update_images_rank ----

TEST_F(ImageDbTest, DelImageRemovesItsRowsAndRepairsItsCovers) {
  add_basic_gallery();
  ASSERT_EQ(images_.del_image("1"), SQLITE_OK);
  EXPECT_EQ(value("select count(*) from _images where id = 1"), "0");
  EXPECT_EQ(value("select count(*) from _image_category where image_id = 1"), "0");
  EXPECT_EQ(value("select count(*) from _caddie"), "0");
  EXPECT_EQ(value("select count(*) from _favorites"), "0");
  EXPECT_EQ(value("select count(*) from _image_tag"), "0");
  // Album 1 is represented by its smallest remaining image.
  EXPECT_EQ(rows("select id, representative_picture_id from _categories order by id"),
            (Lines{"1|2", "2|<null>"}));
  ASSERT_EQ(images_.del_image("2"), SQLITE_OK);
  EXPECT_EQ(value("select representative_picture_id from _categories where id = 1"), "<null>");
}

TEST_F(ImageDbTest, DelImageFailureChangesNothing) {
  add_basic_gallery();
  fail_when("DELETE", "_favorites", "1");
  const Lines before = snapshot();
  EXPECT_EQ(images_.del_image("1"), SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"del_image\tforced failure"}));
  EXPECT_EQ(images_.del_image("1 or 1=1"), SQLITE_MISMATCH);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ImageDbTest, UpdateImagesHitCountsOneView) {
  add_image(TestImage{.id = 1, .hit = 4});
  add_image(TestImage{.id = 2, .hit = 0});
  ASSERT_EQ(images_.update_images_hit("1"), SQLITE_OK);
  EXPECT_EQ(images_.update_images_hit("2 or 1=1"), SQLITE_MISMATCH);
  EXPECT_EQ(rows("select hit from _images order by id"), (Lines{"5", "0"}));
}

TEST_F(ImageDbTest, UpdateImagesRankSetsTheManualOrder) {
  add_shared_image_albums();
  const std::vector<ImportEntry> entries = {
      {"1", "1", "", "20"}, {"2", "1", "", "10"}, {"1", "2", "", "5, rank = 99"}};
  ASSERT_EQ(images_.update_images_rank(entries), SQLITE_OK);
  EXPECT_EQ(rows("select image_id, category_id, rank from _image_category order by rowid"),
            (Lines{"1|1|20", "2|1|10", "1|2|1"}));
  fail_when("UPDATE", "_image_category", "OLD.image_id = 2");
  const Lines before = snapshot();
  EXPECT_EQ(images_.update_images_rank({{"1", "1", "", "1"}, {"2", "1", "", "2"}}),
            SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
}

// ---- save_photo, get_photo ----

TEST_F(ImageDbTest, SavePhotoStoresTextsTagsAlbumsAndCovers) {
  for (int id = 1; id <= 4; ++id) add_album(id, "a" + std::to_string(id));
  add_image(1);
  add_image(2);
  link_album(1, 1);
  link_album(1, 2);
  link_album(2, 2);
  link_album(2, 3);
  add_tag(1, "t1");
  add_tag(2, "t2");
  add_tag(3, "t3");
  link_tag(1, 1);
  exec("update _categories set representative_picture_id = 1 where id in (1, 2)");
  PhotoEditRecord r;
  r.id = "1";
  r.name = "it's";
  r.author = "au";
  r.comment = "co";
  r.tag_ids = "2,3,x,";
  r.album_ids = "2,4,";           // leaves album 1, stays in 2, joins 4
  r.represented_album_ids = "3";  // becomes the cover of album 3
  ASSERT_EQ(images_.save_photo(r), SQLITE_OK);
  EXPECT_EQ(rows("select name, author, comment from _images where id = 1"), (Lines{"it's|au|co"}));
  EXPECT_EQ(rows("select tag_id from _image_tag where image_id = 1 order by tag_id"),
            (Lines{"2", "3"}));
  EXPECT_EQ(rows("select category_id from _image_category where image_id = 1 order by 1"),
            (Lines{"2", "3", "4"}));  // each link once
  EXPECT_EQ(value("select count(*) from _image_category"), "5");
  EXPECT_EQ(rows("select id, representative_picture_id from _categories order by id"),
            (Lines{"1|<null>", "2|1", "3|1", "4|1"}));
}

TEST_F(ImageDbTest, SavePhotoWithoutAlbumsLeavesEveryAlbum) {
  add_shared_image_albums();
  exec("update _categories set representative_picture_id = 1");
  PhotoEditRecord r;
  r.id = "1";
  r.name = "n";
  ASSERT_EQ(images_.save_photo(r), SQLITE_OK);
  EXPECT_EQ(value("select count(*) from _image_category where image_id = 1"), "0");
  EXPECT_EQ(rows("select id, representative_picture_id from _categories order by id"),
            (Lines{"1|2", "2|<null>"}));
}

TEST_F(ImageDbTest, SavePhotoFailureChangesNothing) {
  add_album(1, "one");
  add_image(1);
  link_album(1, 1);
  add_tag(1, "t1");
  link_tag(1, 1);
  fail_when("INSERT", "_image_category", "1");
  const Lines before = snapshot();
  PhotoEditRecord r;
  r.id = "1";
  r.name = "new";
  r.album_ids = "1,2";
  EXPECT_EQ(images_.save_photo(r), SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"save_photo\tforced failure"}));
  r.id = "1 or 1=1";
  EXPECT_EQ(images_.save_photo(r), SQLITE_MISMATCH);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ImageDbTest, GetPhotoFillsTheRecord) {
  add_album(3, "three");
  add_album(5, "five", 0, 1);
  add_image(TestImage{.id = 1,
                      .file = "f.jpg",
                      .name = "n",
                      .author = "a",
                      .comment = "c",
                      .path = "/_upload/f.jpg",
                      .coi = "0",
                      .date_available = 11,
                      .date_creation = 22,
                      .hit = 3,
                      .width = 4,
                      .height = 5,
                      .filesize = 6});
  add_image(2);
  link_album(1, 3);
  link_album(1, 5);
  add_tag(8, "t");
  link_tag(1, 8);
  PhotoEditRecord r;
  ASSERT_EQ(images_.get_photo("1", &r), 0);
  EXPECT_EQ(r.id, "1");
  EXPECT_EQ(r.name, "n");
  EXPECT_EQ(r.author, "a");
  EXPECT_EQ(r.comment, "c");
  EXPECT_EQ(r.coi, "");  // "0" reads as empty
  EXPECT_EQ(r.path, "/_upload/f.jpg");
  EXPECT_EQ(r.file, "f.jpg");
  EXPECT_EQ(r.date_available, 11);
  EXPECT_EQ(r.date_creation, 22);
  EXPECT_EQ(r.hit, "3");
  EXPECT_EQ(r.width, "4");
  EXPECT_EQ(r.height, "5");
  EXPECT_EQ(r.filesize, "6");
  EXPECT_EQ(r.ext, "jpg");
  EXPECT_EQ(r.rotation, "1");
  EXPECT_EQ(r.album_ids, "3,5");
  EXPECT_EQ(r.tag_ids, "8");
  EXPECT_EQ(r.represented_album_ids, "5");

  PhotoEditRecord none;
  ASSERT_EQ(images_.get_photo("2", &none), 0);
  EXPECT_EQ(none.album_ids, "");
  EXPECT_EQ(none.tag_ids, "");
  PhotoEditRecord hostile;
  ASSERT_EQ(images_.get_photo("2 or 1=1", &hostile), 0);
  EXPECT_EQ(hostile.id, "2 or 1=1");
  EXPECT_EQ(hostile.file, "");
  EXPECT_TRUE(log_messages().empty());
}

}  // namespace
}  // namespace gallery
