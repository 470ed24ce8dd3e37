// ImageDb: re-dating, images in no album, album covers and the readers by id.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "storage/image_db.h"
#include "support/image_fixture.h"
#include "support/scoped_env.h"

namespace gallery {
namespace {

using Lines = std::vector<std::string>;
using gallery_test::ScopedTimeZone;
using gallery_test::TestImage;
using gallery_test::utc_time;

class ImageDbMaintenanceTest : public gallery_test::ImageDbFixture {};

// ---- update_images_byzone ----

TEST_F(ImageDbMaintenanceTest, ByzoneRedatesTheDaysAndStoresTheBias) {
  ScopedTimeZone zone("CST-8");  // UTC+8
  TestImage image;
  image.id = 1;
  image.date_creation = utc_time(2021, 5, 4, 18);    // 02:00 on 5 May in UTC+8
  image.date_available = utc_time(1969, 7, 20, 20);  // 04:00 on 21 July
  add_image(image);
  ASSERT_EQ(images_.update_images_byzone(-480), SQLITE_OK);
  EXPECT_EQ(
      rows("select date_creation_day, date_metadata_update from _images"),
      (Lines{std::to_string(utc_time(2021, 5, 5)) + "|" + std::to_string(utc_time(1969, 7, 21))}));
  EXPECT_EQ(value("select value from _config where param = 'time_zone_bias'"), "-480");

  zone.set("UTC");
  ASSERT_EQ(images_.update_images_byzone(0), SQLITE_OK);
  EXPECT_EQ(rows("select typeof(date_creation_day), date_creation_day, date_metadata_update"
                 " from _images"),
            (Lines{"integer|" + std::to_string(utc_time(2021, 5, 4)) + "|" +
                   std::to_string(utc_time(1969, 7, 20))}));
  EXPECT_EQ(rows("select param, value from _config"), (Lines{"time_zone_bias|0"}));
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(ImageDbMaintenanceTest, ByzoneFailureKeepsTheOldBiasForARetry) {
  add_image(1, utc_time(2021, 5, 4, 18), utc_time(2021, 5, 4, 18));
  exec("insert into _config values ('time_zone_bias', '0')");
  exec("update _images set date_creation_day = 7");
  fail_when("UPDATE", "_images", "1");
  const Lines before = snapshot();
  EXPECT_EQ(images_.update_images_byzone(-480), SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"update_images_byzone\tforced failure"}));
}

// ---- get_files ----

TEST_F(ImageDbMaintenanceTest, FilesOfListAlbumOrOrphans) {
  add_album(1, "one");
  add_album(2, "two");
  struct Row {
    int id;
    const char* path;
    const char* coi;  // nullptr: NULL
  };
  const Row images[] = {
      {1, "/_upload/a/1.jpg", "0"},
      {2, "/_upload/a/2.jpg", nullptr},
      {3, "/_upload/b/3.mp4", "/_data/b/3.mp4_coi.png"},  // a stored cover URL
      {4, "/_upload/c/4.jpg", "0"},                       // in no album
      {5, "/_upload/c/5.jpg", "/_data/../../../home/u/.ssh/id_rsa"},
      {6, "/_upload/c/6.jpg", "/etc/passwd"},
      {7, "/../../etc/x", "0"},
      {8, "/_upload/c/8.jpg", "_data\\..\\x"},
  };
  for (const Row& r : images) {
    TestImage image;
    image.id = r.id;
    image.path = r.path;
    if (r.coi != nullptr) image.coi = r.coi;
    add_image(image);
  }
  link_album(1, 1);
  link_album(2, 1);
  link_album(2, 2);  // album 1 alone holds only image 1
  link_album(3, 2);
  for (int id = 5; id <= 8; ++id) link_album(id, 2);

  struct Case {
    const char* ids;
    const char* album;
    Lines paths;
    Lines covers;
  };
  const Case cases[] = {
      {"1,3,",
       "",
       {"/_upload/a/1.jpg", "/_upload/b/3.mp4"},
       {"/_data/a/1.jpg_coi.png", "/_data/b/3.mp4_coi.png"}},
      {"", "1", {"/_upload/a/1.jpg"}, {"/_data/a/1.jpg_coi.png"}},
      {"", "", {"/_upload/c/4.jpg"}, {"/_data/c/4.jpg_coi.png"}},
      // Cover texts that lead outside the cover tree are never handed out.
      {"5,6,7,8",
       "",
       {"/_upload/c/5.jpg", "/_upload/c/6.jpg", "/../../etc/x", "/_upload/c/8.jpg"},
       {}},
      // A list that names no image selects nothing, never the orphans.
      {",", "", {}, {}},
      {"4) or (1=1", "", {}, {}},
      {"", "1 or 1=1", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ids) + "/" + c.album);
    std::vector<std::string> paths, covers;
    ASSERT_EQ(images_.get_files(c.ids, c.album, &paths, &covers), 0);
    std::sort(paths.begin(), paths.end());
    std::sort(covers.begin(), covers.end());
    Lines expected_paths = c.paths;
    std::sort(expected_paths.begin(), expected_paths.end());
    EXPECT_EQ(paths, expected_paths);
    EXPECT_EQ(covers, c.covers);
  }
}

// ---- orphans ----

TEST_F(ImageDbMaintenanceTest, OrphansCountedAndDeletedWithTheirRows) {
  add_album(1, "one");
  for (int id = 1; id <= 3; ++id) add_image(id);
  link_album(1, 1);
  add_caddie("u", 1);
  add_caddie("u", 2);
  add_favorite("u", 3);
  link_tag(2, 1);
  link_tag(1, 1);
  int count = -1;
  ASSERT_EQ(images_.count_orphan_images(&count), 0);
  EXPECT_EQ(count, 2);
  int in_album = -1;
  ASSERT_EQ(images_.get_nb_cat_images(&in_album), 0);
  EXPECT_EQ(in_album, 1);

  ASSERT_EQ(images_.delete_orphans(), SQLITE_OK);
  EXPECT_EQ(rows("select id from _images"), (Lines{"1"}));
  EXPECT_EQ(rows("select element_id from _caddie"), (Lines{"1"}));
  EXPECT_EQ(value("select count(*) from _favorites"), "0");
  EXPECT_EQ(rows("select image_id from _image_tag"), (Lines{"1"}));
  ASSERT_EQ(images_.count_orphan_images(&count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(ImageDbMaintenanceTest, DeleteOrphansReportsAFailedImageDeleteAndChangesNothing) {
  add_image(1);
  add_caddie("u", 1);
  fail_when("DELETE", "_images", "1");
  const Lines before = snapshot();
  EXPECT_EQ(images_.delete_orphans(), SQLITE_CONSTRAINT);  // not 0 after the caddie delete
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"delete_orphans\tforced failure"}));
}

TEST_F(ImageDbMaintenanceTest, CountsOnAFailingDatabase) {
  add_image(1);
  exec("drop table _image_category");
  int orphans = 5;
  EXPECT_EQ(images_.count_orphan_images(&orphans), 0);
  EXPECT_EQ(orphans, 0);  // 0 on failure, not logged
  int in_album = 5;
  EXPECT_EQ(images_.get_nb_cat_images(&in_album), 0);
  EXPECT_EQ(in_album, 5);  // unchanged on failure
  EXPECT_EQ(log_messages(), (Lines{"get_nb_cat_images\tno such table: _image_category"}));
}

// The counts of images in an album and in none read the two indexes; they
// count what the statements probing the links per image count, with links
// to missing images, to no image, repeated links and images in no album.
TEST_F(ImageDbMaintenanceTest, ImagesInAlbumsCountedAsByTheProbePerImage) {
  srand(777);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The later rounds on a database without the album index.
    if (round == 10) exec("drop index _image_category_album_image");
    exec("begin");
    exec("delete from _images; delete from _image_category");
    const int images = rand() % 40;
    for (int id = 1; id <= images; ++id)
      if (rand() % 4 != 0) add_image(id * 3);
    // Ids far apart, in every second round.
    if (round % 2 == 1) {
      add_image(int64_t{1} << 40);
      link_album(int64_t{1} << 40, 1);
      link_album((int64_t{1} << 40) + 1, 1);
    }
    const int links = rand() % 60;
    for (int i = 0; i < links; ++i) {
      const std::string image =
          rand() % 10 == 0 ? "null" : std::to_string(rand() % (3 * images + 6));
      exec("insert or ignore into _image_category (image_id, category_id) values (" + image + ", " +
           std::to_string(1 + rand() % 4) + ")");
    }
    exec("commit");
    const std::string expected = value(
        "SELECT count(*) FROM _images a WHERE EXISTS"
        " (SELECT 1 FROM _image_category where image_id = a.id)");
    int counted = -1;
    EXPECT_EQ(images_.get_nb_cat_images(&counted), 0);
    EXPECT_EQ(std::to_string(counted), expected);
    // The orphans likewise, as "not in" counts them (none once a link
    // names no image).
    int orphans = -1;
    EXPECT_EQ(images_.count_orphan_images(&orphans), 0);
    EXPECT_EQ(std::to_string(orphans), value("select count(*) from _images where id not in"
                                             " (select b.image_id from _image_category b)"));
  }
}

// ---- set_representative_picture_id ----

TEST_F(ImageDbMaintenanceTest, CoversRepaired) {
  add_album(1, "kept", 0, 2);
  add_album(2, "moved away", 0, 9);
  add_album(3, "empty", 0, 5);
  add_album(4, "none", 0);
  add_album(5, "of image 2", 0, 2);
  for (int id : {2, 3, 9}) add_image(id);
  link_album(3, 1);
  link_album(2, 1);
  link_album(3, 2);
  link_album(9, 4);
  link_album(3, 5);
  link_album(9, 5);
  ASSERT_EQ(images_.set_representative_picture_id("2"), SQLITE_OK);
  EXPECT_EQ(rows("select id, representative_picture_id from _categories order by id"),
            (Lines{"1|2", "2|9", "3|5", "4|<null>", "5|3"}));
  ASSERT_EQ(images_.set_representative_picture_id(""), SQLITE_OK);
  EXPECT_EQ(rows("select id, representative_picture_id from _categories order by id"),
            (Lines{"1|2", "2|3", "3|<null>", "4|9", "5|3"}));
  EXPECT_EQ(images_.set_representative_picture_id("2 or 1=1"), SQLITE_MISMATCH);
}

// The repair of every album probes the link index per album; it must touch
// the same albums, and write the same covers, as the statement that reads
// each album's links: on random galleries with covers of every kind (none,
// an image of the album, of another album, of no image, a cover stored as
// text) and links to missing images or to no image at all.
TEST_F(ImageDbMaintenanceTest, CoverRepairOfEveryAlbumMatchesTheStatementOverTheLinks) {
  static constexpr char kOverTheLinks[] =
      "update _categories set representative_picture_id = (select min(image_id)"
      " from _image_category a left join _images b on a.image_id = b.id"
      " where category_id = _categories.id)"
      " where representative_picture_id is null or representative_picture_id not in"
      " (select image_id from _image_category a where category_id = _categories.id)";
  exec("create temp table touched (id integer)");
  exec(
      "create temp trigger note_touched after update on _categories"
      " begin insert into touched values (new.id); end");
  auto outcome = [&] {
    Lines all = rows("select id from touched order by id");
    for (const std::string& row :
         rows("select id, representative_picture_id, typeof(representative_picture_id)"
              " from _categories order by id"))
      all.push_back(row);
    return all;
  };
  srand(20240611);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    exec("begin");
    exec(
        "delete from _categories; delete from _images; delete from _image_category;"
        " delete from touched");
    const int images = 1 + rand() % 30;
    const int albums = 1 + rand() % 12;
    for (int id = 1; id <= images; ++id) add_image(id);
    for (int album = 1; album <= albums; ++album) {
      add_album(album, "album " + std::to_string(album));
      const int links = rand() % 6;
      for (int i = 0; i < links; ++i)
        exec("insert or ignore into _image_category (image_id, category_id) values (" +
             std::to_string(1 + rand() % (images + 5)) + ", " + std::to_string(album) + ")");
      if (rand() % 8 == 0)
        exec("insert into _image_category (image_id, category_id) values (null, " +
             std::to_string(album) + ")");
      std::string cover;
      switch (rand() % 5) {
        case 0: cover = "null"; break;
        case 1: cover = std::to_string(1 + rand() % images); break;
        case 2: cover = "'" + std::to_string(1 + rand() % images) + "'"; break;
        case 3: cover = std::to_string(images + 1 + rand() % 5); break;
        default:
          cover =
              "(select image_id from _image_category where category_id = " + std::to_string(album) +
              " order by random() limit 1)";
      }
      exec("update _categories set representative_picture_id = " + cover +
           " where id = " + std::to_string(album));
    }
    exec("delete from touched");
    exec("commit");
    exec("savepoint by_statement");
    exec(kOverTheLinks);
    const Lines expected = outcome();
    exec("rollback to by_statement");
    exec("release by_statement");
    ASSERT_EQ(images_.set_representative_picture_id(""), SQLITE_OK);
    EXPECT_EQ(outcome(), expected);
  }
}

// ---- readers by id ----

TEST_F(ImageDbMaintenanceTest, ImagesByIdsInListOrder) {
  for (int id : {5, 12, 20}) add_image(id);
  struct Case {
    const char* ids;
    Lines expected;
  };
  // clang-format off
  const Case cases[] = {
      {"12,5,12,", {"12", "5", "12"}},
      {"20,7,5", {"20", "5"}},  // an id without row is skipped
      {"012, 5", {"12", "5"}},
      {"5) or (1=1", {}},
      {"", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<ImageRecord> list;
    ASSERT_EQ(images_.get_images_by_ids(c.ids, &list), 0);
    EXPECT_EQ(ids_of(list), c.expected) << c.ids;
  }
  std::vector<ImageRecord> list;
  ASSERT_EQ(images_.get_images_by_ids("5", &list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].file, "img5.jpg");
  EXPECT_EQ(list[0].name, "img5");  // read by read_image_row
}

TEST_F(ImageDbMaintenanceTest, ImagesAllIdsInTheGivenOrder) {
  for (int id : {5, 12, 20}) add_image(id);
  std::vector<ImageRecord> list;
  ASSERT_EQ(images_.get_images_all_ids("5,12,20", {"20", "x", "5", "7", "20"}, &list), 0);
  EXPECT_EQ(ids_of(list), (Lines{"20", "5", "20"}));
  list.clear();
  ASSERT_EQ(images_.get_images_all_ids("5", {"20", "5"}, &list), 0);  // 20 was not read
  EXPECT_EQ(ids_of(list), (Lines{"5"}));
}

TEST_F(ImageDbMaintenanceTest, ImagesByCatsPagesInManualOrder) {
  add_album(1, "one");
  add_album(2, "two");
  for (int id = 1; id <= 70; ++id) {
    add_image(id);
    link_album(id, 1, 71 - id);  // ranked in reverse id order
  }
  link_album(5, 2);
  std::vector<ImageRecord> list;
  ASSERT_EQ(images_.get_images_by_cats("1", 40, &list), 0);
  Lines expected;
  for (int id = 30; id >= 11; --id) expected.push_back(std::to_string(id));  // ranks 41 to 60
  EXPECT_EQ(ids_of(list), expected);
  list.clear();
  ASSERT_EQ(images_.get_images_by_cats("1", 65, &list), 0);
  EXPECT_EQ(list.size(), 5u);
  list.clear();
  ASSERT_EQ(images_.get_images_by_cats("1 or 1=1", 0, &list), 0);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace gallery
