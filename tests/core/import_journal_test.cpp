#include "core/import_journal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/image_fixture.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

// A gallery folder with one storage folder in both media trees.
class ImportJournalTest : public ImageDbFixture {
 protected:
  void SetUp() override {
    ImageDbFixture::SetUp();
    gallery_ = dir_ + "/data/public";
    for (const char* folder : {"/_upload/f", "/_data/f", "/temp"})
      fs::create_directories(gallery_ + folder);
  }

  void write(const std::string& relative, const std::string& bytes = "bytes") {
    std::ofstream(gallery_ + relative, std::ios::binary) << bytes;
  }

  // The files below the gallery folder, relative to it, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(gallery_))
      if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), gallery_).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // An import that notes its files, writes them and dies before its row.
  void die_during_import(const std::string& stored, const std::vector<std::string>& noted,
                         const std::vector<std::string>& written) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      gallery::ImportJournal journal;
      if (!journal.begin(gallery_, stored, "key-1", noted)) _exit(1);
      for (const std::string& file : written) write(file);
      _exit(0);  // no destructor runs, as in a death
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::string gallery_;
};

const std::vector<std::string> kNoted = {"/_upload/f/a-1.jpg", "/_data/f/a-1.jpg",
                                         "/_data/f/a-1.jpg_2.jpg", "/_data/f/a-1.mp4"};

// Without a row, every noted file goes in both its forms, and the
// temporaries of their folders with them; the files of other images, and
// names that only resemble a temporary, stay.
TEST_F(ImportJournalTest, DeadImportWithoutRowIsUndone) {
  add_image({.id = 2, .path = "/_upload/f/b-2.jpg", .md5sum = "key-2"});
  write("/_upload/f/b-2.jpg");
  write("/_data/f/b-2.jpg");
  write("/_upload/f/.tmp-toolong1");
  die_during_import("/_upload/f/a-1.jpg", kNoted,
                    {"/_upload/f/a-1.jpg", "/_data/f/a-1.jpg.krf", "/_data/f/a-1.jpg_2.jpg",
                     "/_upload/f/.tmp-Ab12Cd", "/_data/f/.krf-x9Y8z7"});
  ASSERT_EQ(files().size(), 9u);  // with the note

  EXPECT_EQ(gallery::undo_interrupted_imports(gallery_, images_), 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"_data/f/b-2.jpg", "_upload/f/.tmp-toolong1",
                                               "_upload/f/b-2.jpg"}));
  EXPECT_EQ(gallery::undo_interrupted_imports(gallery_, images_), 0);
}

// An import that died after its row was written is complete: its files stay.
TEST_F(ImportJournalTest, DeadImportWithItsRowKeepsItsFiles) {
  die_during_import("/_upload/f/a-1.jpg", kNoted, {"/_upload/f/a-1.jpg", "/_data/f/a-1.jpg"});
  add_image({.id = 1, .path = "/_upload/f/a-1.jpg", .md5sum = "key-1"});
  EXPECT_EQ(gallery::undo_interrupted_imports(gallery_, images_), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"_data/f/a-1.jpg", "_upload/f/a-1.jpg"}));
}

// A living import's note is left alone and goes with the import; a note
// whose row cannot be looked up stays for the next time; one that names
// anything outside the media trees goes alone.
TEST_F(ImportJournalTest, LivingBrokenAndUncheckedNotes) {
  {
    gallery::ImportJournal living;
    ASSERT_TRUE(living.begin(gallery_, "/_upload/f/a-1.jpg", "key-1", kNoted));
    write("/_upload/f/a-1.jpg");
    EXPECT_EQ(gallery::undo_interrupted_imports(gallery_, images_), 0);
    EXPECT_EQ(files().size(), 2u);
  }
  EXPECT_EQ(files(), std::vector<std::string>{"_upload/f/a-1.jpg"});

  die_during_import("/_upload/f/a-1.jpg", kNoted, {});
  gallery::ImageDb closed;  // no database: no lookup
  EXPECT_EQ(gallery::undo_interrupted_imports(gallery_, closed), 0);
  EXPECT_EQ(files().size(), 2u);
  EXPECT_EQ(gallery::undo_interrupted_imports(gallery_, images_), 1);
  EXPECT_TRUE(files().empty());

  fs::create_directories(dir_ + "/data/x");
  std::ofstream(dir_ + "/data/x/keep.jpg") << "outside";
  write("/_upload/f/c.jpg");
  for (const std::string& text :
       {std::string("/_upload/f/c.jpg\0k\0/_upload/../../x/keep.jpg\0", 45),
        std::string("/_upload/f/c.jpg\0k\0/_upload/f/c.jpg", 35),  // cut short
        std::string("/etc/c.jpg\0k\0/_upload/f/c.jpg\0", 30)}) {
    std::ofstream(gallery_ + "/temp/import-Zz9Yy8", std::ios::binary) << text;
    EXPECT_EQ(gallery::undo_interrupted_imports(gallery_, images_), 0);
    EXPECT_EQ(files(), std::vector<std::string>{"_upload/f/c.jpg"});
  }
  EXPECT_TRUE(fs::exists(dir_ + "/data/x/keep.jpg"));
}

}  // namespace
}  // namespace gallery_test
