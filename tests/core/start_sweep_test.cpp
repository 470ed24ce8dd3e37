#include "core/start_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/root_folder.h"
#include "support/image_fixture.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryNameTest, OnlyTheWritersPatterns) {
  struct Case {
    const char* name;
    bool temporary;
  };
  const Case cases[] = {
      {".tmp-Ab12Cd", true},   {".krf-000000", true},      {".zip-zZ9aA0", true},
      {".tmp-Ab12C", false},   {".tmp-Ab12Cde", false},    {".tmp-Ab 2Cd", false},
      {"tmp-Ab12Cd", false},   {".jpg-Ab12Cd", false},     {"output.zip", false},
      {"a.tmp-Ab12Cd", false}, {".tmp-Ab12Cd.jpg", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(gallery::is_temporary_name(c.name), c.temporary) << c.name;
}

class StartSweepTest : public ImageDbFixture {
 protected:
  void SetUp() override {
    ImageDbFixture::SetUp();
    root_ = dir_ + "/root";
    for (const char* gallery : {"public", "private"})
      fs::create_directories(root_ + "/data/" + gallery + "/temp");
    gallery::platform::set_folders_for_tests(root_, dir_ + "/user");
  }
  void TearDown() override {
    gallery::platform::set_folders_for_tests("", "");
    ImageDbFixture::TearDown();
  }

  std::string temp(const std::string& gallery) const {
    return root_ + "/data/" + gallery + "/temp";
  }

  void write(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) std::ofstream(folder + "/" + name) << "part";
  }

  static std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root_;
};

// The scratch folders after a death: temporaries go in both galleries, and
// in the private one every plain file made from its media; the public
// archive and the database backups stay. Only the first opening sweeps.
TEST_F(StartSweepTest, ScratchFoldersLoseWhatADeadProcessLeft) {
  write(temp("private"), {"output.zip", "0.tmp", "exif-Q1w2E3", ".krf-Q1w2E3", ".zip-Q1w2E3",
                          "gallery.db", "notes.txt"});
  write(temp("public"), {"output.zip", ".zip-Q1w2E3", ".tmp-Q1w2E3", "gallery.db"});

  gallery::sweep_gallery_at_start("private", images_);
  EXPECT_EQ(names_in(temp("private")), (std::vector<std::string>{"gallery.db", "notes.txt"}));
  EXPECT_EQ(names_in(temp("public")).size(), 4u);  // not opened yet
  gallery::sweep_gallery_at_start("public", images_);
  EXPECT_EQ(names_in(temp("public")), (std::vector<std::string>{"gallery.db", "output.zip"}));

  write(temp("private"), {"output.zip"});
  gallery::sweep_gallery_at_start("private", images_);
  EXPECT_TRUE(fs::exists(temp("private") + "/output.zip"));
  gallery::sweep_gallery_at_start("other", images_);  // no such gallery: nothing
}

}  // namespace
}  // namespace gallery_test
