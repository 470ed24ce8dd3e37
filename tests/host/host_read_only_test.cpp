// The host on an installation its user cannot write: it starts, says so
// once, changes nothing below data/, and shows the gallery from read-only
// copies in the per-user folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "storage/database_connection.h"
#include "support/test_media.h"
#include "support/text_search.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

// Who runs the host. The super-user writes wherever the permission bits
// say no, so as root the host runs as nobody, who owns the whole tree as
// its installing user would (and could change its modes).
constexpr uid_t kNobody = 65534;

// Every entry below `folder`: its mode, size and modification time.
std::map<std::string, std::string> tree_listing(const std::string& folder) {
  std::map<std::string, std::string> listing;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st;
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    listing[entry.path().string()] =
        std::to_string(st.st_mode & 07777) + " " + std::to_string(st.st_size) + " " +
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return listing;
}

// Write permission off (or back on) for everything below `folder`.
void set_writable(const std::string& folder, bool writable) {
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  const fs::perm_options how = writable ? fs::perm_options::add : fs::perm_options::remove;
  std::vector<fs::path> paths = {folder};
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.push_back(entry.path());
  if (writable) {
    for (const fs::path& p : paths) fs::permissions(p, fs::perms::owner_write, how);
  } else {
    // Files first: a folder without write permission still lets its files be changed.
    for (auto p = paths.rbegin(); p != paths.rend(); ++p) fs::permissions(*p, write, how);
  }
}

void change_owner(const std::string& folder, uid_t uid) {
  ASSERT_EQ(lchown(folder.c_str(), uid, uid), 0) << folder;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    ASSERT_EQ(lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
}

// The entries that differ between two listings, one a line.
std::string changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string out;
  for (const auto& [path, was] : before) {
    auto now = after.find(path);
    if (now == after.end())
      out += "gone: " + path + "\n";
    else if (now->second != was)
      out += "changed: " + path + " " + was + " -> " + now->second + "\n";
  }
  for (const auto& [path, is] : after)
    if (!before.count(path)) out += "new: " + path + " " + is + "\n";
  return out;
}

using gallery_test::count_of;

class HostReadOnly : public HostFixture {
 protected:
  void TearDown() override {
    HostFixture::TearDown();
    if (fs::exists(root_ + "/data")) set_writable(root_ + "/data", true);  // for the clean-up
  }

  gallery_test::TestGallery media_;
};

// A gallery that has been used (its databases are in WAL mode), then
// installed where its user cannot write.
TEST_F(HostReadOnly, StartsAndShowsTheAlbumsFromCopies) {
  ASSERT_NO_FATAL_FAILURE(write_shared_gallery(&media_));
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  ASSERT_EQ(status_of(client().Get("/", headers())), 200);
  ASSERT_EQ(stop(), 0);

  // The album with the most images.
  int64_t album = 0;
  std::vector<int64_t> images;
  for (const gallery_test::MediaAlbum& a : media_.albums) {
    std::vector<int64_t> in_album;
    for (const gallery_test::MediaItem& item : media_.items)
      if (item.imported &&
          std::find(item.albums.begin(), item.albums.end(), a.id) != item.albums.end())
        in_album.push_back(item.id);
    if (in_album.size() > images.size()) {
      album = a.id;
      images = in_album;
    }
  }
  ASSERT_FALSE(images.empty());

  // The last change is still in the write-ahead journal, as after a crash.
  const std::string renamed = "Renamed while the journal held it";
  {
    LibraryFolders folders(root_, per_user_folder());
    sqlite3* db = nullptr;
    ASSERT_EQ(gallery::open_keyed_database(root_ + "/data/public/db/pub_moorview.db",
                                           SQLITE_OPEN_READWRITE, &db),
              SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    EXPECT_EQ(sqlite3_exec(db,
                           ("UPDATE _categories SET name = '" + renamed +
                            "' WHERE id = " + std::to_string(album))
                               .c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_GT(fs::file_size(root_ + "/data/public/db/pub_moorview.db-wal"), 0u);

  if (geteuid() == 0) {
    ASSERT_NO_FATAL_FAILURE(change_owner(tmp_.path(), kNobody));
    run_under_ = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody),
                  "--regid=" + std::to_string(kNobody), "--clear-groups", "--"};
  }
  set_writable(root_ + "/data", false);
  const auto before = tree_listing(root_ + "/data");

  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  auto c = client();
  auto start_page = c.Get("/a.html", headers());  // the start page records the visit
  ASSERT_TRUE(start_page);
  EXPECT_EQ(start_page->status, 200);
  auto listing = c.Get("/index.html?category=" + std::to_string(album), headers());
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->status, 200);
  for (int64_t id : images) {
    const std::regex link("\\./picture\\.html\\?category=" + std::to_string(album) +
                          "(&amp;listing=\\d+)?&amp;id=" + std::to_string(id) + "\"");
    EXPECT_TRUE(std::regex_search(listing->body, link))
        << "image " << id << " missing from album " << album;
  }
  EXPECT_NE(listing->body.find(renamed), std::string::npos) << "the journal's change is missing";
  // The page view could not be stored: the pages know the gallery is read-only.
  EXPECT_NE(listing->body.find("data-readonly=\"8\""), std::string::npos);
  EXPECT_EQ(stop(), 0);

  const std::string said = errors();
  EXPECT_EQ(count_of(said, "moorview:"), 1) << said;
  EXPECT_EQ(count_of(said, "cannot be written: the gallery is shown read-only"), 1) << said;
  EXPECT_EQ(changes(before, tree_listing(root_ + "/data")), "") << "the installation was changed";
  for (const char* copy : {"/pub_moorview.db", "/prv_moorview.db"})
    EXPECT_TRUE(fs::is_regular_file(per_user_folder() + copy)) << copy;
}

}  // namespace
}  // namespace gallery::host
