// Album moves over a small tree: paths and parents of every album below the
// moved one, the count returned, and the moves refused as a whole.
#include "admin/catalog/album_moves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/services.h"
#include "storage/gallery_db.h"
#include "support/image_fixture.h"

namespace gallery_test {
namespace {

using Lines = std::vector<std::string>;

class AlbumMovesTest : public ImageDbFixture {
 protected:
  void SetUp() override {
    ImageDbFixture::SetUp();
    gallery::gallery_db().set_handle(handle_);
    // 1 > 10 > 11, 5, 3 > 7 > 9
    add_album(1, "one");
    add_album(10, "ten", 1);
    add_album(11, "eleven", 10);
    add_album(5, "five");
    add_album(3, "three");
    add_album(7, "seven", 3);
    add_album(9, "nine", 7);
  }
  void TearDown() override {
    gallery::gallery_db().set_handle(nullptr);
    ImageDbFixture::TearDown();
  }
  Lines paths() { return rows("select id, id_uppercat, uppercats from _categories order by id"); }
};

TEST_F(AlbumMovesTest, MovedAlbumsTakeEverythingBelowThem) {
  EXPECT_EQ(gallery::move_albums("1", "5"), 1);
  EXPECT_EQ(paths(), (Lines{"1|5|5,1", "3|3|3", "5|5|5", "7|3|3,7", "9|7|3,7,9", "10|1|5,1,10",
                            "11|10|5,1,10,11"}));
  EXPECT_EQ(gallery::move_albums("7", "0"), 1);
  EXPECT_EQ(paths(), (Lines{"1|5|5,1", "3|3|3", "5|5|5", "7|7|7", "9|7|7,9", "10|1|5,1,10",
                            "11|10|5,1,10,11"}));
}

TEST_F(AlbumMovesTest, CountsAndSkippedItems) {
  // The parent itself among the selection is passed over but counted; an
  // unknown id is passed over too.
  EXPECT_EQ(gallery::move_albums("5,3,44", "5"), 3);
  EXPECT_EQ(paths()[1], "3|5|5,3");
  EXPECT_EQ(paths()[4], "9|7|5,3,7,9");
  // Under its current parent: the same paths again.
  const Lines before = paths();
  EXPECT_EQ(gallery::move_albums("7", "3"), 1);
  EXPECT_EQ(paths(), before);
  EXPECT_EQ(gallery::move_albums("", "5"), 0);
  EXPECT_EQ(gallery::move_albums("5", "5"), 0);
}

TEST_F(AlbumMovesTest, CircularOrOrphanedMovesAreRefused) {
  const Lines before = paths();
  for (const auto& [selection, parent] : std::vector<std::pair<std::string, std::string>>{
           {"1", "11"}, {"3", "9"}, {"5,1", "10"}, {"1", "99"}, {"1", "x"}}) {
    EXPECT_EQ(gallery::move_albums(selection, parent), gallery::kMoveRefused)
        << selection << " under " << parent;
  }
  EXPECT_EQ(paths(), before);
}

}  // namespace
}  // namespace gallery_test
