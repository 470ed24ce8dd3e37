// What a crash, a full disk or an I/O error leaves of the user's writes,
// forced in the real host by the fault-injection layer (support/fault_shim.c)
// at the N-th write, flush, rename or removal: after the next start, every
// row names whole files, and no file of the media trees is named by no row.
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "support/test_media.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

// The stored paths of the public gallery's rows (read with the test's own
// connection, so that the host may run meanwhile).
std::vector<std::string> stored_paths(const std::string& root, const std::string& per_user) {
  LibraryFolders folders(root, per_user);
  std::vector<std::string> paths;
  sqlite3* db = nullptr;
  if (gallery::open_keyed_database(gallery::install_database_path(root, "public"),
                                   SQLITE_OPEN_READWRITE, &db) != SQLITE_OK) {
    ADD_FAILURE() << "the database does not open";
    return paths;
  }
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(db, "select path from _images", -1, &query, nullptr) == SQLITE_OK) {
    while (sqlite3_step(query) == SQLITE_ROW)
      paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
  }
  sqlite3_finalize(query);
  sqlite3_close_v2(db);
  return paths;
}

// The regular files of both media trees, by their path below the gallery.
std::set<std::string> media_files(const std::string& gallery_folder) {
  std::set<std::string> files;
  for (const char* tree : {"/_upload", "/_data"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(gallery_folder + tree, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file()) files.insert(it->path().string().substr(gallery_folder.size()));
    }
  }
  return files;
}

class HostFaults : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(write_shared_gallery(&media_));
    album_ = std::to_string(media_.album("empty")->id);
    arm_ = tmp_.path() + "/armed";
  }

  std::string gallery_folder() const { return root_ + "/data/public"; }

  // The next start runs the host under the fault layer: `call` (write,
  // fsync, rename, unlink, open) on paths containing `path` faults with
  // `error` ("kill" for a crash) from the `nth` counted one on, `times`
  // times (0: always); calls count only while the arm file exists.
  void inject(const std::string& call, int nth, const std::string& error, const std::string& path,
              int times = 1) {
    extra_env_ = {"LD_PRELOAD=" FAULT_SHIM_LIBRARY,
                  "FAULT_SHIM_CALL=" + call,
                  "FAULT_SHIM_NTH=" + std::to_string(nth),
                  "FAULT_SHIM_TIMES=" + std::to_string(times),
                  "FAULT_SHIM_ERRNO=" + error,
                  "FAULT_SHIM_PATH=" + path,
                  "FAULT_SHIM_ARM=" + arm_};
  }
  void arm() { tmp_.write("armed", ""); }
  void disarm() { fs::remove(arm_); }

  // Imports a copy of a test photo under a name of its own (`name`), so
  // that each import is a new file to the duplicate check.
  httplib::Result import(const std::string& key, const std::string& name = "IMG_1.JPG") {
    const std::string path = tmp_.write("card/" + name, file_text(media_.item(key)->source));
    auto c = client();
    return c.Post("/upload.html?category=" + album_ + "&file=" + path, headers(), "",
                  "application/x-www-form-urlencoded");
  }

  // True when the host ends (killed by the layer) within the answer time.
  bool host_died() {
    for (int i = 0; i < kAnswerSeconds * 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      usleep(20 * 1000);
    }
    return false;
  }

  void kill_host() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Starts the host again without faults (its start sweeps the galleries),
  // stops it, and checks what is left: each row's stored file and, for a
  // photo, its thumbnail are whole; every file of the media trees is named
  // by a row (as its stored file, a thumbnail or a cover).
  void expect_whole_after_restart(const std::string& when) {
    SCOPED_TRACE(when);
    kill_host();
    disarm();
    extra_env_.clear();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(stop(), 0);
    const std::vector<std::string> paths = stored_paths(root_, per_user_folder());
    std::set<std::string> named;
    for (const std::string& path : paths) {
      named.insert(path);
      const std::string data = "/_data/" + path.substr(9);  // after "/_upload/"
      const std::string stem = data.substr(0, data.rfind('.'));
      for (const std::string& thumb :
           {data, data + "_2.jpg", data + "_coi.png", stem + ".jpg", stem + ".jpg_2.jpg"})
        named.insert(thumb);
      struct stat st;
      EXPECT_TRUE(stat((gallery_folder() + path).c_str(), &st) == 0 && st.st_size > 0) << path;
      if (path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0) {
        EXPECT_TRUE(stat((gallery_folder() + data).c_str(), &st) == 0 && st.st_size > 0) << data;
      }
    }
    for (const std::string& file : media_files(gallery_folder()))
      EXPECT_EQ(named.count(file), 1u) << file << " is named by no row";
  }

  size_t rows() { return stored_paths(root_, per_user_folder()).size(); }

  // The note of a clean exit in `gallery`'s scratch folder.
  std::string exit_note(const std::string& gallery = "public") const {
    return root_ + "/data/" + gallery + "/temp/media-in-step";
  }

  // A run that ends cleanly, without faults: it leaves the notes.
  void clean_run() {
    extra_env_.clear();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(stop(), 0);
    ASSERT_TRUE(fs::exists(exit_note("public")));
    ASSERT_TRUE(fs::exists(exit_note("private")));
  }

  // Deletes the image `id` through the web service (the reply is not read).
  void delete_image(int64_t id) {
    auto c = client();
    auto h = headers();
    h.emplace("Sec-Fetch-Site", "same-origin");
    (void)c.Get("/ws.php?method=delete.images&id=" + std::to_string(id), h);
  }

  gallery_test::TestGallery media_;
  std::string album_;
  std::string arm_;
};

// A full disk while the copy or a thumbnail is written: the import says
// that the disk is full beside its own text, and nothing partial stays.
TEST_F(HostFaults, FullDiskNamesItsCauseAndLeavesNothing) {
  for (const char* tree : {"/data/public/_upload/", "/data/public/_data/"}) {
    SCOPED_TRACE(tree);
    const std::set<std::string> before = media_files(gallery_folder());
    const size_t rows_before = rows();
    inject("write", 1, "ENOSPC", tree, 0);
    ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
    arm();
    auto r = import("jpeg_orientation_1", std::string("full") + tree[14] + ".jpg");
    ASSERT_TRUE(r) << errors();
    EXPECT_NE(r->body.find("\"message\": \"The file could not be stored.\""), std::string::npos)
        << r->body;
    EXPECT_NE(r->body.find("\"cause\": \"The disk is full.\""), std::string::npos) << r->body;
    EXPECT_EQ(media_files(gallery_folder()), before);
    disarm();
    ASSERT_EQ(stop(), 0);
    EXPECT_EQ(rows(), rows_before);
  }
}

// A browser upload onto a full disk says so too.
TEST_F(HostFaults, UploadOntoAFullDiskSaysSo) {
  inject("write", 1, "ENOSPC", tmp_.path() + "/uploads/", 0);
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  arm();
  const httplib::MultipartFormDataItems form = {
      {"file", file_text(media_.item("jpeg_orientation_1")->source), "IMG_9.JPG", "image/jpeg"}};
  auto c = client();
  auto r = c.Post("/upload.html?category=" + album_, headers(), form);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "Upload failed: the file could not be saved. The disk is full.\n");
  EXPECT_TRUE(fs::is_empty(tmp_.path() + "/uploads"));
}

// A stored file or thumbnail that cannot be flushed is not on the disk: the
// import fails before its row rather than name a file a power cut empties.
TEST_F(HostFaults, UnflushedMediaNeverGetARow) {
  for (const char* tree : {"/data/public/_upload/", "/data/public/_data/"}) {
    SCOPED_TRACE(tree);
    const size_t rows_before = rows();
    inject("fsync", 1, "EIO", tree, 0);
    ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
    arm();
    auto r = import("jpeg_orientation_1", std::string("flush") + tree[14] + ".jpg");
    ASSERT_TRUE(r) << errors();
    EXPECT_NE(r->body.find("\"stat\": \"error\""), std::string::npos) << r->body;
    disarm();
    ASSERT_EQ(stop(), 0);
    EXPECT_EQ(rows(), rows_before);
    ASSERT_NO_FATAL_FAILURE(expect_whole_after_restart(tree));
  }
}

// The flushes as a power cut sees them, from the layer's log of one import:
// at the commit of the row, each of its files was flushed after its last
// write and its name flushed (its folder's fsync) after its rename. A file
// whose data or name was not flushed is what a power cut takes away.
TEST_F(HostFaults, ImportFlushesItsFilesAndNamesBeforeItsRow) {
  const std::string log = tmp_.path() + "/calls.log";
  inject("none", 0, "EIO", "/data/public/");
  extra_env_.push_back("FAULT_SHIM_LOG=" + log);
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  arm();
  auto r = import("jpeg_orientation_1");
  ASSERT_TRUE(r) << errors();
  ASSERT_NE(r->body.find("\"stat\": \"ok\""), std::string::npos) << r->body;
  disarm();
  ASSERT_EQ(stop(), 0);

  // Replays the log up to the row's commit (the first flush of the
  // database's log after the last media rename).
  std::vector<std::vector<std::string>> calls;
  std::istringstream lines(file_text(log));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> call;
    for (std::string word; words >> word;) call.push_back(word);
    if (!call.empty()) calls.push_back(call);
  }
  size_t last_rename = 0;
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i][0] == "rename" && calls[i][1].find("/_") != std::string::npos) last_rename = i;
  ASSERT_GT(last_rename, 0u) << file_text(log);
  std::map<std::string, bool> dirty;         // by current name: data not flushed
  std::map<std::string, bool> name_pending;  // renamed, folder not flushed
  bool committed = false;
  for (size_t i = 0; i < calls.size() && !committed; ++i) {
    const std::vector<std::string>& call = calls[i];
    if (call[0] == "write") dirty[call[1]] = true;
    if (call[0] == "fsync") {
      dirty[call[1]] = false;
      committed = i > last_rename && call[1].find("-wal") != std::string::npos;
    }
    if (call[0] == "rename" && call.size() == 3) {
      dirty[call[1]] = dirty[call[2]];
      dirty.erase(call[2]);
      name_pending[call[1]] = true;
    }
    if (call[0] == "dirsync") {
      for (auto& [name, pending] : name_pending)
        if (name.compare(0, call[1].size() + 1, call[1] + "/") == 0 &&
            name.find('/', call[1].size() + 1) == std::string::npos)
          pending = false;
    }
  }
  ASSERT_TRUE(committed) << file_text(log);
  const std::vector<std::string> paths = stored_paths(root_, per_user_folder());
  const std::string stored = gallery_folder() + paths.back();
  const std::string thumb = gallery_folder() + "/_data/" + paths.back().substr(9);
  for (const std::string& file : {stored, thumb, thumb + "_2.jpg"}) {
    EXPECT_TRUE(dirty.count(file) && !dirty[file]) << file << " not flushed before the commit";
    EXPECT_TRUE(name_pending.count(file) && !name_pending[file])
        << file << ": its name was not flushed before the commit";
  }
}

// The database's flush fails at the import's commit: the reply is a
// failure, but the log's frames are written and come back after a crash,
// so the row is there at the next start. Its files must be there too: they
// stay until the start sweep sees whether the row exists.
TEST_F(HostFaults, FailedCommitLeavesTheOutcomeToTheStartSweep) {
  const size_t rows_before = rows();
  inject("fsync", 1, "EIO", "pub_moorview.db-wal");
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  // A first import leaves frames in the log, so that the next commit's one
  // flush of the log is that of its own frames (a fresh log would first
  // flush its header).
  auto first = import("jpeg_orientation_2", "IMG_0.JPG");
  ASSERT_TRUE(first) << errors();
  ASSERT_NE(first->body.find("\"stat\": \"ok\""), std::string::npos) << first->body;
  arm();
  auto r = import("jpeg_orientation_1");
  ASSERT_TRUE(r) << errors();
  EXPECT_NE(r->body.find("\"stat\": \"error\""), std::string::npos) << r->body;
  ASSERT_NO_FATAL_FAILURE(expect_whole_after_restart("after the failed commit"));
  EXPECT_EQ(rows(), rows_before + 2);  // the frames were on the disk after all
}

// A deletion killed after its commit, before (or while) its files go: the
// next start removes the files that no row names any more.
// Also when the run before ended cleanly: its note went at the start.
TEST_F(HostFaults, DeletionKilledAfterItsCommitLeavesNoFiles) {
  const gallery_test::MediaItem& photo = *media_.item("jpeg_orientation_1");
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    const size_t rows_before = rows();
    if (nth == 2) {
      ASSERT_NO_FATAL_FAILURE(clean_run());
    }
    inject("unlink", nth, "kill", "/data/public/_");
    ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
    arm();
    delete_image(nth == 1 ? photo.id : media_.item("jpeg_orientation_2")->id);
    EXPECT_TRUE(host_died());
    EXPECT_FALSE(fs::exists(exit_note()));
    ASSERT_NO_FATAL_FAILURE(expect_whole_after_restart("after the deletion"));
    EXPECT_EQ(rows(), rows_before - 1);
  }
}

// The profile form when the settings file cannot be written after the new
// password is stored: the page says what was stored, not that nothing was.
TEST_F(HostFaults, ProfileSaysWhatWasStoredWhenTheSettingsFileFails) {
  inject("write", 1, "EIO", "gallery.ini.tmp", 0);
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  auto c = client();
  const std::string host = private_host();
  auto navigate = headers(host);
  navigate.emplace("Sec-Fetch-Mode", "navigate");
  navigate.emplace("Sec-Fetch-Dest", "document");
  ASSERT_EQ(status_of(c.Get("/index.html", navigate)), 200);
  auto form = headers(host);
  form.emplace("Origin", "http://" + host);
  form.emplace("Sec-Fetch-Site", "same-origin");
  ASSERT_EQ(status_of(c.Post("/index.html?act=register", form,
                             "login=ann&password=old&password_conf=old&mail_address=&enckey=k",
                             "application/x-www-form-urlencoded")),
            200);
  const std::string ini = file_text(root_ + "/data/public/db/gallery.ini");
  arm();
  auto r = c.Post("/index.html?profile=1", form,
                  "password=old&use_new_pwd=new&passwordConf=new&gallery=false",
                  "application/x-www-form-urlencoded");
  ASSERT_TRUE(r) << errors();
  EXPECT_NE(r->body.find("The new password and mail address are saved, but the default gallery "
                         "could not be saved."),
            std::string::npos)
      << r->body;
  EXPECT_EQ(r->body.find("The change could not be saved."), std::string::npos);
  EXPECT_EQ(file_text(root_ + "/data/public/db/gallery.ini"), ini);
}

// A crash at each write, flush and rename of an import: after the next
// start the import is there whole or not at all.
TEST_F(HostFaults, ImportKilledAtAnyStepIsWholeOrGone) {
  for (const char* call : {"write", "fsync", "rename"}) {
    for (int nth = 1; nth <= 12; ++nth) {
      const std::string when = std::string(call) + " " + std::to_string(nth);
      SCOPED_TRACE(when);
      inject(call, nth, "kill", "/data/public/");
      ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
      arm();
      auto r = import("jpeg_orientation_3",
                      when.substr(0, when.find(' ')) + std::to_string(nth) + ".jpg");
      // No answer: the host was killed on the way.
      const bool died = !r;
      if (died) {
        EXPECT_TRUE(host_died());
      }
      if (!died) disarm();
      ASSERT_NO_FATAL_FAILURE(expect_whole_after_restart(when));
      if (!died) break;  // the import got past its last such call
    }
  }
}

// A clean exit leaves a note per gallery that its media trees match its
// rows; the next start takes it and leaves the walk out. A file put in the
// trees by hand meanwhile shows that: it stays (the note vouches for what
// the host did). A run killed leaves no note, and its next start walks.
TEST_F(HostFaults, CleanExitSparesTheNextWalkAKillNever) {
  const std::string planted = gallery_folder() + "/_upload/planted.jpg";
  ASSERT_NO_FATAL_FAILURE(clean_run());
  tmp_.write("run/data/public/_upload/planted.jpg", "by hand");
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_FALSE(fs::exists(exit_note("public")));
  EXPECT_FALSE(fs::exists(exit_note("private")));
  ASSERT_EQ(stop(), 0);
  EXPECT_TRUE(fs::exists(planted));
  EXPECT_TRUE(fs::exists(exit_note()));

  ASSERT_NO_FATAL_FAILURE(start());
  kill_host();
  EXPECT_FALSE(fs::exists(exit_note()));
  ASSERT_NO_FATAL_FAILURE(expect_whole_after_restart("after the kill"));
  EXPECT_FALSE(fs::exists(planted));
}

// A note is for one version of the database file: the database replaced
// by a copy of itself (a backup put back, another file under the name) or
// written since makes the next start walk.
TEST_F(HostFaults, ANoteHoldsOnlyForTheDatabaseItWasWrittenFor) {
  const std::string database = root_ + "/data/public/db/pub_moorview.db";
  const std::string planted = gallery_folder() + "/_upload/planted.jpg";
  for (const char* change : {"copied over", "touched"}) {
    SCOPED_TRACE(change);
    ASSERT_NO_FATAL_FAILURE(clean_run());
    tmp_.write("run/data/public/_upload/planted.jpg", "by hand");
    if (std::string(change) == "copied over") {
      fs::copy_file(database, database + ".copy");
      fs::rename(database + ".copy", database);
    } else {
      fs::last_write_time(database, fs::last_write_time(database) + std::chrono::seconds(1));
    }
    ASSERT_NO_FATAL_FAILURE(expect_whole_after_restart(change));
    EXPECT_FALSE(fs::exists(planted));
  }
}

// The note is removed, and the removal flushed, before the run writes
// anything to the gallery (as the fault layer's log of the run shows).
TEST_F(HostFaults, TheNoteGoesBeforeTheRunsFirstWrite) {
  ASSERT_NO_FATAL_FAILURE(clean_run());
  const std::string log = tmp_.path() + "/calls.log";
  inject("none", 0, "EIO", "/data/public/");
  extra_env_.push_back("FAULT_SHIM_LOG=" + log);
  arm();
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  auto r = import("jpeg_orientation_1");
  ASSERT_TRUE(r) << errors();
  ASSERT_NE(r->body.find("\"stat\": \"ok\""), std::string::npos) << r->body;
  disarm();
  ASSERT_EQ(stop(), 0);
  // The log's line numbers of the note's removal, of its folder's flush
  // and of the first write, rename or removal of content.
  constexpr size_t kNever = std::numeric_limits<size_t>::max();
  size_t removed = kNever, flushed = kNever, first_write = kNever;
  std::istringstream lines(file_text(log));
  size_t at = 0;
  for (std::string line; std::getline(lines, line); ++at) {
    if (line == "unlink " + exit_note()) removed = at;
    if (line == "dirsync " + gallery_folder() + "/temp" && removed != kNever && flushed == kNever)
      flushed = at;
    // The engine's shared-memory index of the log is no content.
    if (line.size() > 4 && line.compare(line.size() - 4, 4, "-shm") == 0) continue;
    const std::string kind = line.substr(0, line.find(' '));
    if ((kind == "write" || kind == "rename" || (kind == "unlink" && at != removed)) &&
        first_write == kNever)
      first_write = at;
  }
  EXPECT_NE(first_write, kNever) << "the log saw no write of the import";
  EXPECT_LT(removed, flushed) << file_text(log);
  EXPECT_LT(flushed, first_write) << file_text(log);
}

// Whatever a run may have left for the sweep keeps its clean exit from
// leaving a note: a media file that could not be removed, a commit whose
// outcome is unknown. The next start then walks the trees.
TEST_F(HostFaults, AnythingLeftForTheSweepMeansNoNote) {
  struct Case {
    const char* what;
    const char* call;
    const char* path;
    int times;  // of the fault (0: every call)
  };
  const Case cases[] = {
      {"a deleted image's files stay", "unlink", "/data/public/_", 0},
      {"the commit of an import fails", "fsync", "pub_moorview.db-wal", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(clean_run());
    inject(c.call, 1, "EIO", c.path, c.times);
    ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
    if (std::string(c.call) == "fsync") {
      // A first import, so that the next commit's flush is of its own frames.
      ASSERT_TRUE(import("jpeg_orientation_2", "IMG_0.JPG")) << errors();
      arm();
      ASSERT_TRUE(import("jpeg_orientation_1")) << errors();
    } else {
      const size_t rows_before = rows();
      const size_t files = media_files(gallery_folder()).size();
      arm();
      delete_image(media_.item("jpeg_orientation_3")->id);
      EXPECT_EQ(rows(), rows_before - 1);
      EXPECT_EQ(media_files(gallery_folder()).size(), files);  // none could go
    }
    disarm();
    ASSERT_EQ(stop(), 0);
    EXPECT_FALSE(fs::exists(exit_note()));
    ASSERT_NO_FATAL_FAILURE(expect_whole_after_restart(c.what));
  }
}

}  // namespace
}  // namespace gallery::host
