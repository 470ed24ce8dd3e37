// A power cut a moment after imports said "ok": the run tree's data lies on
// a loop-mounted ext4 image, whose backing file is copied without a sync
// right after the host is killed. The copy holds exactly what reached the
// disk; mounted again (its journal replayed) it must hold every reported
// import whole. Needs root for the loop device; skipped, saying why,
// otherwise.
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "support/test_media.h"

extern char** environ;

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

// Runs a tool and returns its exit status (-1 when it cannot run); its
// standard output in *out when given.
int run_tool(std::vector<std::string> args, std::string* out = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HostPowerCut : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "a loop-mounted image needs root";
    image_ = tmp_.path() + "/disk.img";
    if (run_tool({"truncate", "-s", "96M", image_}) != 0 ||
        run_tool({"mkfs.ext4", "-q", "-F", image_}) != 0)
      GTEST_SKIP() << "no mkfs.ext4 (e2fsprogs) to make the image";
    fs::create_directories(root_ + "/data");
    if (!mount_image(image_))
      GTEST_SKIP() << "no loop device can be set up or mounted here (a container without them)";
    ASSERT_NO_FATAL_FAILURE(write_shared_gallery(&media_));
    album_ = std::to_string(media_.album("empty")->id);
    // What was there before the imports is on the disk.
    ASSERT_EQ(run_tool({"sync", "-f", root_ + "/data"}), 0);
  }

  void TearDown() override {
    HostFixture::TearDown();
    pid_ = -1;
    unmount_image();
  }

  bool mount_image(const std::string& image) {
    if (run_tool({"losetup", "-f", "--show", image}, &loop_) != 0 || loop_.empty()) return false;
    if (run_tool({"mount", "-t", "ext4", loop_, root_ + "/data"}) == 0) return true;
    run_tool({"losetup", "-d", loop_});
    loop_.clear();
    return false;
  }

  void unmount_image() {
    if (loop_.empty()) return;
    run_tool({"umount", root_ + "/data"});
    run_tool({"losetup", "-d", loop_});
    loop_.clear();
  }

  // The cut: the process goes, and the disk keeps only what reached it;
  // then the next start on what it kept.
  void cut_power_and_start_again() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    const std::string cut = tmp_.path() + "/cut.img";
    fs::copy_file(image_, cut);
    unmount_image();
    ASSERT_TRUE(mount_image(cut));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(stop(), 0);
  }

  std::string image_, loop_, album_;
  gallery_test::TestGallery media_;
};

TEST_F(HostPowerCut, ReportedImportsSurviveACutRightAfterTheirReplies) {
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  auto c = client();
  constexpr int kImports = 6;
  for (int i = 0; i < kImports; ++i) {
    const std::string key = "jpeg_orientation_" + std::to_string(i % 8 + 1);
    const std::string path =
        tmp_.write("card/cut" + std::to_string(i) + ".jpg", file_text(media_.item(key)->source));
    auto r = c.Post("/upload.html?category=" + album_ + "&file=" + path, headers(), "",
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << errors();
    ASSERT_NE(r->body.find("\"stat\": \"ok\""), std::string::npos) << r->body;
  }
  ASSERT_NO_FATAL_FAILURE(cut_power_and_start_again());
  LibraryFolders folders(root_, per_user_folder());
  sqlite3* db = nullptr;
  ASSERT_EQ(gallery::open_keyed_database(gallery::install_database_path(root_, "public"),
                                         SQLITE_OPEN_READWRITE, &db),
            SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "select path from _images where file like 'cut%'", -1, &query,
                               nullptr),
            SQLITE_OK);
  int rows = 0;
  while (sqlite3_step(query) == SQLITE_ROW) {
    ++rows;
    const std::string path = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    const std::string thumb = "/_data/" + path.substr(9);
    for (const std::string& file : {path, thumb, thumb + "_2.jpg"}) {
      struct stat st;
      const std::string full = root_ + "/data/public" + file;
      EXPECT_TRUE(stat(full.c_str(), &st) == 0 && st.st_size > 0)
          << file << " is missing or empty after the cut";
    }
  }
  sqlite3_finalize(query);
  sqlite3_close_v2(db);
  EXPECT_EQ(rows, kImports);  // each import said "ok": its row is kept
}

// A cut right after a deletion said "ok": the deleted image's files may be
// back on the disk, but the next start removes them, since no row names
// them.
TEST_F(HostPowerCut, DeletedImagesLeaveNoFilesAfterACut) {
  const gallery_test::MediaItem& photo = *media_.item("jpeg_orientation_4");
  const std::vector<std::string> files = {photo.stored_file, photo.thumb_file, photo.thumb2_file};
  for (const std::string& file : files) ASSERT_TRUE(fs::exists(file)) << file;
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  auto c = client();
  auto h = headers();
  h.emplace("Sec-Fetch-Site", "same-origin");
  auto r = c.Get("/ws.php?method=delete.images&id=" + std::to_string(photo.id), h);
  ASSERT_TRUE(r) << errors();
  ASSERT_EQ(r->body, "ok");
  ASSERT_NO_FATAL_FAILURE(cut_power_and_start_again());
  for (const std::string& file : files) EXPECT_FALSE(fs::exists(file)) << file;
}

}  // namespace
}  // namespace gallery::host
