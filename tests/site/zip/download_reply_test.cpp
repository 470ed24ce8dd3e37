#include "site/zip/download_reply.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/gallery_state.h"
#include "core/services.h"
#include "entry/page_dispatch.h"
#include "entry/route_table.h"
#include "platform/root_folder.h"
#include "support/image_fixture.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

class DownloadReplyTest : public ImageDbFixture {
 protected:
  void SetUp() override {
    ImageDbFixture::SetUp();
    root_ = dir_ + "/root";
    gallery::platform::set_folders_for_tests(root_, dir_ + "/user");
    gallery::image_db().set_handle(handle_);
    gallery::fill_route_table();
    gallery::gallery_state().gallery = "public";
  }
  void TearDown() override {
    gallery::gallery_state().gallery.clear();
    gallery::image_db().set_handle(nullptr);
    gallery::platform::set_folders_for_tests("", "");
    ImageDbFixture::TearDown();
  }

  std::string write(const std::string& path, const std::string& bytes = "data") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // GET "/action.html?<query>" through the dispatcher, as the host asks it.
  gallery::PageReply get(const std::string& query) {
    gallery::PageRequest request;
    request.path = "/action.html";
    request.query = query;
    gallery::PageReply reply;
    EXPECT_EQ(gallery::dispatch_get(request, &reply), 0);
    return reply;
  }

  struct Expect {
    std::string query;
    std::string body;
    std::string type;
  };
  void expect_replies(const std::vector<Expect>& cases) {
    for (const Expect& c : cases) {
      gallery::PageReply reply = get(c.query);
      EXPECT_EQ(reply.body, c.body) << c.query;
      EXPECT_EQ(reply.content_type, c.type) << c.query;
    }
  }

  std::string root_;
};

// download=1 names a stored media file only when the row exists and its file
// lies inside the gallery's data tree; in the private gallery that file is the
// enciphered one.
TEST_F(DownloadReplyTest, StoredMediaOfTheGalleryShown) {
  add_image({.id = 1, .file = "Beach day.jpg", .path = "/_upload/2020/a.jpg"});
  add_image({.id = 2, .file = "gone.jpg", .path = "/_upload/2020/gone.jpg"});
  add_image({.id = 3, .file = "passwd", .path = "/_upload/../../outside.jpg"});
  add_image({.id = 4, .file = "link.jpg", .path = "/_upload/2020/link.jpg"});
  add_image({.id = 5, .file = "p.jpg", .path = "/_upload/2020/p.jpg"});
  write(root_ + "/data/public/_upload/2020/a.jpg");
  write(root_ + "/outside.jpg");
  ASSERT_EQ(symlink((root_ + "/outside.jpg").c_str(),
                    (root_ + "/data/public/_upload/2020/link.jpg").c_str()),
            0);
  write(root_ + "/data/private/_upload/2020/p.jpg.krf");

  expect_replies({
      {"download=1&id=1", "public/_upload/2020/a.jpg", "filename:Beach day.jpg"},
      {"download=1&id=2", "", "filename:"},  // no file
      {"download=1&id=3", "", "filename:"},  // leaves the data tree
      {"download=1&id=4", "", "filename:"},  // a link out of it
      {"download=1&id=5", "", "filename:"},  // a private file
      {"download=1&id=9", "", "filename:"},  // no row
      {"download=1&id=5a", "", "filename:"},
      {"download=1&id=", "", "filename:"},
      {"download=1&id=-1", "", "filename:"},
  });

  gallery::gallery_state().gallery = "private";
  expect_replies({
      {"download=1&id=5", "private/_upload/2020/p.jpg", "filename:p.jpg"},
      {"download=1&id=1", "", "filename:"},
  });
}

// download=2: the rest of the query after "path=", decoded once as the host
// decodes local paths; only existing regular media files.
TEST_F(DownloadReplyTest, LocalMediaFiles) {
  std::string folder = dir_ + "/My Pictures";
  write(folder + "/a b.jpg");
  write(folder + "/R&D=1.PNG");
  write(folder + "/#1.jpg");
  write(folder + "/100%.jpg");
  write(folder + "/notes.txt");
  fs::create_directories(folder + "/album.jpg");
  ASSERT_EQ(symlink((folder + "/notes.txt").c_str(), (folder + "/notes.jpg").c_str()), 0);
  const std::string enc = dir_ + "/My%20Pictures";
  expect_replies({
      {"download=2&path=" + enc + "/a%20b.jpg", folder + "/a b.jpg", "filename:a b.jpg"},
      {"download=2&path=" + folder + "/a b.jpg", folder + "/a b.jpg", "filename:a b.jpg"},
      // "&" and "=" after "path=" belong to the path.
      {"download=2&path=" + enc + "/R&D=1.PNG", folder + "/R&D=1.PNG", "filename:R&D=1.PNG"},
      // A literal ">" stands for "#"; an encoded one is a ">".
      {"download=2&path=" + enc + "/>1.jpg", folder + "/#1.jpg", "filename:#1.jpg"},
      {"download=2&path=" + enc + "/%3E1.jpg", "", ""},
      {"download=2&path=" + enc + "/%231.jpg", folder + "/#1.jpg", "filename:#1.jpg"},
      // Decoded once: "%2525" is "%25", not "%".
      {"download=2&path=" + enc + "/100%25.jpg", folder + "/100%.jpg", "filename:100%.jpg"},
      {"download=2&path=" + enc + "/100%2525.jpg", "", ""},
      {"download=2&path=" + enc + "/notes.txt", "", ""},
      {"download=2&path=" + enc + "/notes.jpg", "", ""},  // a link to a text file
      {"download=2&path=" + enc + "/album.jpg", "", ""},  // a folder
      {"download=2&path=" + enc + "/missing.jpg", "", ""},
      {"download=2&path=My%20Pictures/a%20b.jpg", "", ""},  // not absolute
      {"download=2", "", ""},
  });
}

// download=zip hands out only the archive of the gallery shown, by its token.
TEST_F(DownloadReplyTest, ArchiveTokens) {
  expect_replies({
      {"download=zip&zip=public\\temp\\output.zip", "./zip?public\\temp\\output.zip",
       "filename:output.zip"},
      {"download=zip&zip=private\\temp\\output.zip", "", ""},
      {"download=zip&zip=public/temp/output.zip", "", ""},
      {"download=zip&zip=public%5Ctemp%5Coutput.zip", "", ""},
      {"download=zip&zip=public\\temp\\..\\db\\gallery.db", "", ""},
      {"download=zip&zip=", "", ""},
      {"download=3", "", ""},
      {"", "", ""},
  });
  gallery::gallery_state().gallery = "private";
  expect_replies({
      {"download=zip&zip=private\\temp\\output.zip", "./zip?private\\temp\\output.zip",
       "filename:output.zip"},
      {"download=zip&zip=public\\temp\\output.zip", "", ""},
  });
  gallery::gallery_state().gallery.clear();
  expect_replies({{"download=zip&zip=public\\temp\\output.zip", "", ""}});
}

}  // namespace
}  // namespace gallery_test
