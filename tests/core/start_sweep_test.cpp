#include "core/start_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/clean_exit_marker.h"
#include "core/import_journal.h"
#include "platform/left_for_sweep.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/image_db.h"
#include "support/image_fixture.h"
#include "support/run_tree_fixture.h"
#include "support/temp_run_tree.h"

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

// The media trees after deaths between a deletion's rows and its files:
// every file that no row names goes, the files a row names stay (stored
// copy, thumbnails, a video's under its ".jpg" name, covers, enciphered or
// plain), and so do those a running import's note lists.
class MediaSweepTest : public RunTreeFixture {
 protected:
  std::string gallery(const std::string& name) const { return root_ + "/data/" + name; }
  void put(const std::string& gallery_name, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
      fs::create_directories(fs::path(gallery(gallery_name) + file).parent_path());
      std::ofstream(gallery(gallery_name) + file) << "bytes";
    }
  }
  std::vector<std::string> left(const std::string& gallery_name) const {
    std::vector<std::string> files;
    for (const char* tree : {"/_upload", "/_data"}) {
      if (!fs::exists(gallery(gallery_name) + tree)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(gallery(gallery_name) + tree))
        if (entry.is_regular_file())
          files.push_back(entry.path().string().substr(gallery(gallery_name).size()));
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};

TEST_F(MediaSweepTest, UnnamedFilesGoNamedOnesStay) {
  TestImage photo;
  photo.id = 1;
  photo.path = "/_upload/a/p.jpg";
  photo.coi = "0";
  add_image(photo);
  TestImage video;
  video.id = 2;
  video.path = "/_upload/a/v.mp4";
  video.ext = "mp4";
  video.coi = "/_data/c/cover.png";
  add_image(video);
  const std::vector<std::string> named = {
      "/_data/a/p.jpg",   "/_data/a/p.jpg_2.jpg", "/_data/a/p.jpg_coi.png",
      "/_data/a/v.jpg",   "/_data/a/v.jpg_2.jpg", "/_data/c/cover.png",
      "/_upload/a/p.jpg", "/_upload/a/v.mp4",     "/_upload/a/v.mp4.krf"};
  put("public", named);
  put("public", {"/_upload/a/gone.jpg", "/_data/a/gone.jpg", "/_data/a/gone.jpg_2.jpg",
                 "/_upload/b/x.mp4.krf", "/_data/a/.tmp-Ab12Cd", "/_upload/a/p.jpg.old"});
  // A running import: its note is locked while it writes.
  gallery::ImportJournal running;
  ASSERT_TRUE(running.begin(gallery("public"), "/_upload/a/new.jpg", "7",
                            {"/_upload/a/new.jpg", "/_data/a/new.jpg"}));
  put("public", {"/_upload/a/new.jpg"});

  EXPECT_EQ(gallery::remove_unnamed_media(gallery("public"), images_), 6);
  std::vector<std::string> kept = named;
  kept.push_back("/_upload/a/new.jpg");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left("public"), kept);
}

// Rows that cannot be read name nothing for sure: nothing goes.
TEST_F(MediaSweepTest, UnreadableRowsRemoveNothing) {
  put("public", {"/_upload/a/p.jpg", "/_data/a/p.jpg"});
  gallery::ImageDb closed;  // no database
  EXPECT_EQ(gallery::remove_unnamed_media(gallery("public"), closed), -1);
  EXPECT_EQ(left("public").size(), 2u);
  // Without files there is nothing to look up.
  fs::remove_all(gallery("public") + "/_upload");
  fs::remove_all(gallery("public") + "/_data");
  EXPECT_EQ(gallery::remove_unnamed_media(gallery("public"), closed), 0);
}

// The start sweeps both galleries, the one not shown through its own
// connection, once per process.
TEST_F(MediaSweepTest, StartSweepsBothGalleriesOnce) {
  put("public", {"/_upload/a/gone.jpg"});
  put("private", {"/_upload/a/gone.jpg.krf", "/_data/a/gone.jpg.krf"});
  gallery::sweep_gallery_at_start("public", images_);
  EXPECT_TRUE(left("public").empty());
  EXPECT_TRUE(left("private").empty());
  put("private", {"/_upload/a/later.jpg.krf"});
  gallery::sweep_gallery_at_start("private", images_);
  EXPECT_EQ(left("private").size(), 1u);
}

// A clean exit's note holds for one version of the database file only, and
// is gone once taken, whatever it said.
class CleanExitMarkerTest : public MediaSweepTest {
 protected:
  std::string folder() const { return gallery("public"); }
  std::string database() const { return dir_ + "/closed.db"; }
  void write_database(const std::string& bytes) const {
    std::ofstream(database(), std::ios::binary | std::ios::trunc) << bytes;
  }
};

TEST_F(CleanExitMarkerTest, TakenOnceAndOnlyForTheSameDatabase) {
  struct Case {
    const char* change;  // made between the exit and the next start
    bool skips;          // the next start may leave the walk out
  };
  const Case cases[] = {
      {"nothing", true},
      {"an empty log beside it", true},
      {"a log with frames", false},
      {"copied over", false},
      {"written in place", false},
      {"touched", false},
      {"another note", false},
      {"no note", false},
  };
  fs::create_directories(folder() + "/temp");
  const std::string note = gallery::clean_exit_marker_path(folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string change = c.change;
    write_database("pages");
    fs::remove(database() + "-wal");
    ASSERT_EQ(gallery::write_clean_exit_marker(folder(), database()), 0);
    ASSERT_TRUE(fs::exists(note));
    if (change == "an empty log beside it") std::ofstream(database() + "-wal");
    if (change == "a log with frames") std::ofstream(database() + "-wal") << "frames";
    if (change == "copied over") {
      fs::copy_file(database(), database() + ".copy");
      fs::rename(database() + ".copy", database());
    }
    if (change == "written in place") std::ofstream(database(), std::ios::app) << "more";
    if (change == "touched")
      fs::last_write_time(database(), fs::last_write_time(database()) + std::chrono::seconds(1));
    if (change == "another note") std::ofstream(note, std::ios::trunc) << "media-in-step 1 0 0\n";
    if (change == "no note") fs::remove(note);
    EXPECT_EQ(gallery::take_clean_exit_marker(folder(), database()), c.skips);
    EXPECT_FALSE(fs::exists(note));
    EXPECT_FALSE(gallery::take_clean_exit_marker(folder(), database()));  // once only
  }
  // A log with frames: the file does not show every write; no note.
  std::ofstream(database() + "-wal") << "frames";
  EXPECT_NE(gallery::write_clean_exit_marker(folder(), database()), 0);
  EXPECT_FALSE(fs::exists(note));
}

// The notes of a clean exit: for each gallery swept in step, unless the
// run may have left unnamed files; and the next opening in a process
// takes them and walks nothing.
TEST_F(CleanExitMarkerTest, WrittenForGalleriesInStepUnlessFilesWereLeft) {
  // The flag is the process's: a test run before in it may have set it.
  gallery::platform::forget_files_left_for_sweep_for_tests();
  gallery::sweep_gallery_at_start("public", images_);
  images_.set_handle(nullptr);
  close_database();
  point_at_run_tree(dir_, &root_, &per_user_);
  const std::string public_note = gallery::clean_exit_marker_path(gallery("public"));
  const std::string private_note = gallery::clean_exit_marker_path(gallery("private"));

  // An import note left for the sweep lists files no row may name.
  fs::create_directories(gallery("public") + "/temp");
  const std::string listed = "/_upload/a/n.jpg";
  std::ofstream(gallery("public") + "/temp/import-Ab12Cd", std::ios::binary)
      << listed << '\0' << "7" << '\0' << listed << '\0';
  EXPECT_EQ(gallery::write_clean_exit_markers(), 1);
  EXPECT_FALSE(fs::exists(public_note));
  EXPECT_TRUE(fs::exists(private_note));
  fs::remove(gallery("public") + "/temp/import-Ab12Cd");
  EXPECT_EQ(gallery::write_clean_exit_markers(), 2);
  EXPECT_TRUE(fs::exists(public_note));

  fs::remove(public_note);
  fs::remove(private_note);
  gallery::platform::note_files_left_for_sweep();
  EXPECT_EQ(gallery::write_clean_exit_markers(), 0);
  gallery::platform::forget_files_left_for_sweep_for_tests();
  EXPECT_FALSE(fs::exists(public_note));
  EXPECT_FALSE(fs::exists(private_note));
  gallery::platform::set_folders_for_tests("", "");
}

}  // namespace
}  // namespace gallery_test
