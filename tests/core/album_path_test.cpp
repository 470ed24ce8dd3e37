#include "core/album_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gallery_test {
namespace {

TEST(AlbumPath, NamesAlongTheUppercats) {
  std::vector<gallery::CategoryRecord> albums(4);
  albums[0].id = "2";
  albums[0].name = "Travel";
  albums[1].id = "5";
  albums[1].name = "Italy";
  albums[2].id = "9";
  albums[2].name = "Rome";
  albums[3].id = "9";
  albums[3].name = "Roma";
  struct Case {
    const char* uppercats;
    const char* path;
  } cases[] = {
      {"2,5", "Travel/Italy"},
      {"2", "Travel"},
      {" 2 , 5 ", "Travel/Italy"},
      {",2,,5,", "Travel/Italy"},
      // An id missing from the list leaves its level out.
      {"2,77,5", "Travel/Italy"},
      // Every album with the id adds its name.
      {"2,5,9", "Travel/Italy/Rome/Roma"},
      {"", ""},
      {"77", ""},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(gallery::uppercats_to_path(c.uppercats, albums, &out), 0);
    EXPECT_EQ(out, c.path) << c.uppercats;
  }
}

}  // namespace
}  // namespace gallery_test
