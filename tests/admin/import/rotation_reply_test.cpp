#include "admin/import/rotation_reply.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "entry/page_dispatch.h"
#include "entry/route_table.h"
#include "support/temp_folder.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

// A small JPEG; with `orientation` > 0 it carries an EXIF segment holding
// only that Orientation tag.
std::string jpeg_with_orientation(int orientation) {
  std::vector<unsigned char> pixels(8 * 8 * 3, 100);
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(encoder, pixels.data(), 8, 0, 8, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90, 0),
            0);
  std::string bytes(reinterpret_cast<char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(encoder);
  if (orientation > 0) {
    // APP1: "Exif\0\0", little-endian TIFF header, IFD0 with one SHORT entry.
    std::string exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    exif += static_cast<char>(orientation);
    exif += std::string(7, '\0');
    const size_t length = exif.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xff);
    bytes.insert(2, segment + exif);
  }
  return bytes;
}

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
  const Case cases[] = {{6, "90"}, {8, "-90"}, {3, "180"}, {1, "0"}, {2, "0"}, {0, "0"}};
  for (const Case& c : cases) {
    std::string path = write("o.jpg", jpeg_with_orientation(c.orientation));
    gallery::PageReply reply = get(path);
    EXPECT_EQ(reply.body, c.degrees) << c.orientation;
    EXPECT_EQ(reply.content_type, "text/html");
  }
  EXPECT_EQ(get(dir_ + "/missing.jpg").body, "0");
  EXPECT_EQ(get(write("text.jpg", "not an image")).body, "0");
}

// The viewer's "./local_file?" form names the same file, and the path is
// decoded once as the host decodes local paths.
TEST_F(RotationReplyTest, PathFormsOfTheViewer) {
  write("turn #1.jpg", jpeg_with_orientation(8));
  std::string encoded = dir_ + "/My%20Photos/turn%20%231.jpg";
  EXPECT_EQ(get(encoded).body, "-90");
  EXPECT_EQ(get("./local_file?" + encoded).body, "-90");
  EXPECT_EQ(get("./local_file?" + dir_ + "/My Photos/turn >1.jpg").body, "-90");
  EXPECT_EQ(get("./local_file?" + dir_ + "/My%2520Photos/turn%20%231.jpg").body, "0");
  // "%3E" is a real ">", which this name does not hold.
  EXPECT_EQ(get("./local_file?" + dir_ + "/My%20Photos/turn%20%3E1.jpg").body, "0");
  EXPECT_EQ(get("").body, "0");
}

}  // namespace
}  // namespace gallery_test
