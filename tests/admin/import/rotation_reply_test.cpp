/*
 * Checks the turn in degrees that GET /rotate.html answers for a photo, given the orientation
 * stored in it. The fixture fills the route table first, since the requests go through the
 * dispatcher by path. The tests write small JPEGs into a temporary folder with a blank in its
 * name, send a file path as the entire query string and compare the plain body text.
 */
#include "admin/import/rotation_reply.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "entry/page_dispatch.h"
#include "entry/route_table.h"
#include "media/media_samples.h"
#include "support/temp_folder.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

class RotationReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    fs::create_directories(dir_ + "/My Photos");
    gallery::fill_route_table();
  }
  gallery_test::TempFolder temp_{"rotation-test-"};

  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/My Photos/" + name;
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before a request reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // GET "/rotate.html?<query>" through the dispatcher.
  static gallery::PageReply get(const std::string& query) {
    gallery::PageRequest request;
    request.path = "/rotate.html";
    request.query = query;
    gallery::PageReply reply;
    EXPECT_EQ(gallery::dispatch_get(request, &reply), 0);
    return reply;
  }

  std::string dir_;
};

TEST_F(RotationReplyTest, DegreesFromTheOrientation) {
  struct Case {
    int orientation;
    const char* degrees;
  };
  // In EXIF, orientation 2 is a mirror image without a turn and 0 lies outside the range 1 to 8,
  // so both answer "0".
  const Case cases[] = {{6, "90"}, {8, "-90"}, {3, "180"}, {1, "0"}, {2, "0"}, {0, "0"}};
  for (const Case& c : cases) {
    // Every round overwrites the same o.jpg, so an answer remembered by path would fail the next
    // case.
    std::string path =
        write("o.jpg", gallery_test::quadrant_jpeg(8, 8, {.orientation = c.orientation}));
    gallery::PageReply reply = get(path);
    EXPECT_EQ(reply.body, c.degrees) << c.orientation;
    EXPECT_EQ(reply.content_type, "text/html");
  }
  // A missing file and a file that is no image answer "0" as well, not an error.
  EXPECT_EQ(get(dir_ + "/missing.jpg").body, "0");
  EXPECT_EQ(get(write("text.jpg", "not an image")).body, "0");
}

// The viewer's "./local_file?" form names the same file, and the path is
// decoded once as the host decodes local paths.
TEST_F(RotationReplyTest, PathFormsOfTheViewer) {
  write("turn #1.jpg", gallery_test::quadrant_jpeg(8, 8, {.orientation = 8}));
  std::string encoded = dir_ + "/My%20Photos/turn%20%231.jpg";
  EXPECT_EQ(get(encoded).body, "-90");
  EXPECT_EQ(get("./local_file?" + encoded).body, "-90");
  // A raw ">" in the query stands for "#", so this names "turn #1.jpg".
  EXPECT_EQ(get("./local_file?" + dir_ + "/My Photos/turn >1.jpg").body, "-90");
  // "%2520" decodes once to "%20", and no folder has that name. Decoding twice would find the
  // photo and give "-90".
  EXPECT_EQ(get("./local_file?" + dir_ + "/My%2520Photos/turn%20%231.jpg").body, "0");
  // "%3E" is a real ">", which this name does not hold.
  EXPECT_EQ(get("./local_file?" + dir_ + "/My%20Photos/turn%20%3E1.jpg").body, "0");
  EXPECT_EQ(get("").body, "0");
}

}  // namespace
}  // namespace gallery_test
