// Hostile files from a camera card or a download folder, sent through the
// running host by every road that reads them: the import of a local path,
// the browser upload, the add-to dialog's preview and the rotation answer.
// The host must refuse them, store nothing and go on serving.
#include "media/hostile_media.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "platform/root_folder.h"
#include "support/test_media.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

constexpr char kRefused[] = "Image format either wrong or not supported.";

// The regular files below a folder.
int files_below(const std::string& folder) {
  int count = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) ++count;
  }
  return count;
}

class HostileMediaTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(write_shared_gallery(&media_));
    album_ = std::to_string(media_.album("empty")->id);
    ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  }

  int stored_files() const {
    return files_below(root_ + "/data/public/_upload") + files_below(root_ + "/data/public/_data");
  }

  // The host and the library still answer: the turn of an upright photo.
  void expect_alive(const std::string& after) {
    auto c = client();
    auto r =
        c.Get("/rotate.html?./local_file?" + media_.item("jpeg_orientation_6")->source, headers());
    ASSERT_TRUE(r) << "after " << after << errors();
    EXPECT_EQ(r->body, "90") << "after " << after;
  }

  gallery_test::TestGallery media_;
  std::string album_;
};

TEST_F(HostileMediaTest, ImportAndUploadRefuseThemAndStoreNothing) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"exif-bomb.jpg", gallery_test::exif_bomb_jpeg()},
      {"65500.jpg", gallery_test::jpeg_claiming(65500, 65500)},
      {"65535.gif", gallery_test::gif_claiming_65535()},
      {"30000.bmp", gallery_test::bmp_header_only(30000, 30000)},
      {"30000.png", gallery_test::png_header_only(30000, 30000)},
      {"64.png", gallery_test::png_header_only(64, 64)},
      {"empty.mp3", ""},
      {"garbage.mp3", gallery_test::garbage_bytes()},
  };
  const int stored_before = stored_files();
  auto c = client();
  for (const auto& c_ : cases) {
    const std::string path = tmp_.write(std::string("card/") + c_.name, c_.bytes);
    auto imported = c.Post("/upload.html?category=" + album_ + "&file=" + path, headers(), "",
                           "application/x-www-form-urlencoded");
    ASSERT_TRUE(imported) << c_.name << errors();
    EXPECT_NE(imported->body.find(kRefused), std::string::npos) << c_.name << imported->body;
    expect_alive(std::string("the import of ") + c_.name);

    const httplib::MultipartFormDataItems form = {{"file", c_.bytes, c_.name, "image/jpeg"}};
    auto uploaded = c.Post("/upload.html?category=" + album_, headers(), form);
    ASSERT_TRUE(uploaded) << c_.name << errors();
    EXPECT_NE(uploaded->body.find(kRefused), std::string::npos) << c_.name << uploaded->body;
    expect_alive(std::string("the upload of ") + c_.name);
  }
  EXPECT_EQ(stored_files(), stored_before);
  EXPECT_TRUE(fs::is_empty(tmp_.path() + "/uploads"));

  // A real photo still goes in.
  const gallery_test::MediaItem& photo = *media_.item("jpeg_orientation_1");
  auto good = c.Post("/upload.html?category=" + album_ + "&file=" + photo.source, headers(), "",
                     "application/x-www-form-urlencoded");
  ASSERT_TRUE(good);
  EXPECT_NE(good->body.find("\"stat\": \"ok\""), std::string::npos) << good->body;
  EXPECT_GT(stored_files(), stored_before);
}

TEST_F(HostileMediaTest, PreviewAndRotationReadNothingHarmful) {
  const std::string bomb = tmp_.write("card/bomb.jpg", gallery_test::exif_bomb_jpeg());
  auto c = client();
  const int preview = status_of(c.Get("/index.html?act=addto&src=./local_file?" + bomb, headers()));
  EXPECT_TRUE(preview == 200 || preview == 404) << preview << errors();
  expect_alive("the add-to preview");
  auto rotation = c.Get("/rotate.html?./local_file?" + bomb, headers());
  ASSERT_TRUE(rotation) << errors();
  EXPECT_EQ(rotation->body, "0");

  // A pipe is no file: the answer comes at once and the host goes on.
  const std::string fifo = tmp_.path() + "/card/pipe.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  httplib::Client quick("127.0.0.1", port_);
  quick.set_read_timeout(kAnswerSeconds);
  quick.set_url_encode(false);
  auto piped = quick.Get("/rotate.html?./local_file?" + fifo, headers());
  ASSERT_TRUE(piped) << "no answer for a pipe";
  EXPECT_EQ(piped->body, "0");
  expect_alive("the rotation of a pipe");
}

}  // namespace
}  // namespace gallery::host
