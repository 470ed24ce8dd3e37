// Write, then look: random content writes through the exports (titles,
// tags, album links, imported files), each followed by a look at a page
// the library may answer from what it kept (the album list's counts, an
// advanced search shown again, a quick search, an album's listing). Every
// look must give what the database holds then, read with the listings' SQL
// on a fresh copy of it, whether or not the write's page sent a closing
// step.
//
// The writes that name what they change (imports, the photo form, batch
// edits, album moves) are followed in place by the caches; the second test
// holds those against what a full read gives after each of a random mix of
// writes: the quick search against a copy read afresh from a fresh copy of
// the database, and the pages that draw the album and tag caches against
// the same pages drawn once those caches are read again.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "media/media_samples.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/image_order.h"
#include "storage/listing_sql.h"
#include "storage/page_codec_vfs.h"
#include "storage/quick_search_index.h"
#include "storage/statement.h"
#include "support/admin_library.h"
#include "support/temp_folder.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

constexpr int kHomeAlbum = 4;
// The word the looks search for; the gallery's own names never hold it.
constexpr char kWord[] = "zqalpha";
// Searches in names and tags, the advanced search form's way.
constexpr char kSearchForm[] = "search_allwords=zqalpha&mode=AND&search_in_name=1&search_in_tags=1";

// The page codec's file layer of this test program, found first by its
// name while one lives. The loaded library registers a layer of the same
// name in the same engine; a connection must be opened through the layer
// whose keys it is then given.
class OwnCodecFirst {
 public:
  OwnCodecFirst() {
    EXPECT_EQ(gallery::register_page_codec_vfs(), SQLITE_OK);
    for (sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr); vfs != nullptr; vfs = vfs->pNext) {
      if (std::strcmp(vfs->zName, gallery::kPageCodecVfsName) != 0) continue;
      if (is_this_program(vfs)) {
        own_ = vfs;
      } else if (first_ == nullptr) {
        first_ = vfs;
      }
    }
    if (own_ != nullptr) sqlite3_vfs_register(own_, 0);
  }
  ~OwnCodecFirst() {
    if (own_ != nullptr && first_ != nullptr) sqlite3_vfs_register(first_, 0);
  }
  OwnCodecFirst(const OwnCodecFirst&) = delete;
  OwnCodecFirst& operator=(const OwnCodecFirst&) = delete;

 private:
  static bool is_this_program(sqlite3_vfs* vfs) {
    Dl_info layer{};
    Dl_info program{};
    return dladdr(reinterpret_cast<void*>(vfs->xOpen), &layer) != 0 &&
           dladdr(reinterpret_cast<void*>(&is_this_program), &program) != 0 &&
           layer.dli_fbase == program.dli_fbase;
  }
  sqlite3_vfs* own_ = nullptr;
  sqlite3_vfs* first_ = nullptr;
};

// The ids the SQL gives, on a fresh copy of the public gallery's database.
class DatabaseCopy {
 public:
  explicit DatabaseCopy(const std::string& root) {
    const fs::path db = fs::path(root) / "data/public/db/pub_moorview.db";
    const fs::path copy = fs::path(folder_.path()) / "copy.db";
    for (const char* suffix : {"", "-wal"}) {
      const fs::path from = db.string() + suffix;
      if (fs::exists(from)) fs::copy_file(from, copy.string() + suffix);
    }
    gallery::platform::set_folders_for_tests(root, root + "/home/moorview");
    {
      const OwnCodecFirst own;
      EXPECT_EQ(gallery::open_keyed_database(copy.string(), SQLITE_OPEN_READWRITE, &db_),
                SQLITE_OK);
    }
    gallery::platform::set_folders_for_tests("", "");
  }
  ~DatabaseCopy() { sqlite3_close(db_); }
  DatabaseCopy(const DatabaseCopy&) = delete;
  DatabaseCopy& operator=(const DatabaseCopy&) = delete;

  std::vector<int> ids(const std::string& sql) const {
    std::vector<int> found;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(stmt) == SQLITE_ROW) found.push_back(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    return found;
  }

  // The quick search's copy of this database, read afresh in the gallery's
  // default order.
  void read_quick_search(gallery::QuickSearchIndex* index) const {
    std::string stored;
    {
      gallery::Statement query(db_, "select value from _config where param = 'order_by'");
      while (query.step() == SQLITE_ROW) stored = query.column_text(0);
    }
    std::vector<gallery::OrderCriterion> order;
    if (!gallery::parse_image_order(stored, true, &order)) order = gallery::default_image_order();
    ASSERT_EQ(gallery::QuickSearchIndex::read(db_, order, index), SQLITE_OK);
  }

 private:
  TempFolder folder_{"content-copy-"};
  sqlite3* db_ = nullptr;
};

// The images a tag named like the word links, as the listings' SQL names them.
const char kTagged[] =
    "a.id in (select b.image_id from _image_tag b where b.tag_id in "
    "(select c.id from _tags c where c.name like '%zqalpha%'))";

const char kInAnAlbum[] = "exists (select 1 from _image_category where image_id = a.id)";

std::string advanced_search_sql() {
  return std::string("select a.id from _images a where ") + kInAnAlbum +
         " and (a.name like '%zqalpha%' or " + kTagged + ")";
}

std::string quick_search_sql() {
  return std::string("select a.id from _images a where ") + kInAnAlbum +
         " and (a.author like '%zqalpha%' or a.file like '%zqalpha%' or "
         "a.comment like '%zqalpha%' or a.name like '%zqalpha%' or " +
         kTagged + ")";
}

std::string album_sql(int album) {
  return "select image_id from _image_category c, _images a where a.id = c.image_id and "
         "c.category_id = " +
         std::to_string(album);
}

// The album list's photo count of each row.
std::map<int, int> listed_counts(const std::string& html) {
  static const std::regex row(R"re(id="cat_(\d+)"[\s\S]*?class="albumCounts">(\d+) photo)re");
  std::map<int, int> counts;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator();
       ++it)
    counts[std::stoi((*it)[1].str())] = std::stoi((*it)[2].str());
  return counts;
}

std::set<int> as_set(const std::vector<int>& ids) { return {ids.begin(), ids.end()}; }

class ContentViewsTest : public AdminLibraryTest {
 protected:
  // One file of an import whose page is then left: no upload.complete.
  void import_file(const std::string& album) {
    const fs::path file = fs::path(lib.root()) / "sources" /
                          (std::string(kWord) + "-" + std::to_string(++imported_) + ".jpg");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << quadrant_jpeg(16 + imported_, 12);
    const LoadedLibrary::Reply reply =
        post("/upload.html?category=" + album, "file=" + file.string());
    EXPECT_NE(reply.body.find("\"stat\": \"ok\""), std::string::npos) << reply.body;
  }

  // One random write through the exports; its name for the trace.
  std::string write(std::mt19937* random) {
    // The written photos come from a small pool, so that the searches stay
    // within the first page of their listings.
    std::uniform_int_distribution<int> photo(1, 12);
    std::string photos;
    for (int n = std::uniform_int_distribution<int>(1, 3)(*random); n > 0; --n)
      photos += (photos.empty() ? "" : "%2C") + std::to_string(photo(*random));
    const std::string album =
        std::to_string(std::vector<int>{kTravelAlbum, kRomeAlbum, kHomeAlbum}[(*random)() % 3]);
    std::string body;
    switch ((*random)() % 7) {
      case 0: body = "method=batch.title&photos=" + photos + "&title=" + kWord; break;
      case 1: body = "method=batch.title&photos=" + photos + "&title=other"; break;
      case 2: body = "method=batch.add_tags&photos=" + photos + "&add_tags=" + kWord; break;
      case 3: body = "method=batch.associate&photos=" + photos + "&associate=" + album; break;
      case 4: body = "method=batch.dissociate&photos=" + photos + "&dissociate=" + album; break;
      case 5: body = "method=batch.move&photos=" + photos + "&associate=" + album; break;
      default: import_file(album); return "import into " + album;
    }
    EXPECT_EQ(post("/ws.php", body).body, "ok") << body;
    return body;
  }

  // Every look, in a random order (a listing looked at last before a
  // write is the one a cache would hold), each against the SQL on a fresh
  // copy.
  void look(std::mt19937* random) {
    const DatabaseCopy copy(lib.root());
    std::vector<int> order = {0, 1, 2, 3};
    std::shuffle(order.begin(), order.end(), *random);
    for (int kind : order) {
      switch (kind) {
        case 0: expect_album_list(copy); break;
        case 1:
          expect_listing("/index.html?search=q", copy.ids(advanced_search_sql()),
                         "advanced search");
          break;
        case 2:
          expect_listing(std::string("/index.html?q=") + kWord, copy.ids(quick_search_sql()),
                         "quick search");
          break;
        default:
          expect_listing("/index.html?category=4", copy.ids(album_sql(kHomeAlbum)), "album Home");
      }
    }
  }

  // Each album's row counts the images linked to it.
  void expect_album_list(const DatabaseCopy& copy) {
    std::map<int, int> expected;
    for (int album : {kTravelAlbum, kItalyAlbum, kRomeAlbum, kHomeAlbum})
      expected[album] = static_cast<int>(copy.ids(album_sql(album)).size());
    std::map<int, int> listed = listed_counts(admin_page("?page=cat_list"));
    for (const char* parent : {"1", "2"})
      for (const auto& [album, count] :
           listed_counts(admin_page(std::string("?page=cat_list&parent_id=") + parent)))
        listed[album] = count;
    EXPECT_EQ(listed, expected) << "album list";
  }

  // The first page shows the listing's images: all of them when they fit.
  void expect_listing(const std::string& path, const std::vector<int>& truth, const char* what) {
    const std::vector<int> shown = picture_ids(admin_index(path));
    if (truth.size() <= 20) {
      EXPECT_EQ(as_set(shown), as_set(truth)) << what;
    } else {
      EXPECT_EQ(shown.size(), 20u) << what;
      const std::set<int> all = as_set(truth);
      for (int id : shown) EXPECT_EQ(all.count(id), 1u) << what << ": " << id;
    }
  }

  std::string admin_index(const std::string& path) {
    const LoadedLibrary::Reply reply = get(path);
    EXPECT_EQ(reply.result, 0) << path;
    return reply.body;
  }

  int imported_ = 0;
};

// Random writes of every kind the caches follow in place, and some they
// do not, each followed by looks that compare the kept views with a full
// read.
class InPlaceViewsTest : public ContentViewsTest {
 protected:
  std::string wide_write(std::mt19937* random) {
    std::uniform_int_distribution<int> photo(1, 12);
    const std::string one = std::to_string(photo(*random));
    const std::vector<std::string> tags = {kWord, "zqbeta", "zqgamma"};
    const std::string tag = tags[(*random)() % tags.size()];
    std::string body;
    switch ((*random)() % 10) {
      case 0: return write(random);
      case 1: return photo_form(one, tag, random);
      case 2:
        body = "method=batch.add_tags&photos=" + one + "%2C" + one + "1&add_tags=" + tag;
        break;
      case 3: {
        const DatabaseCopy copy(lib.root());
        const std::vector<int> ids = copy.ids("select id from _tags where name like 'zq%'");
        if (ids.empty()) return write(random);
        body = "method=batch.del_tags&photos=" + one + "%2C" + std::to_string(photo(*random)) +
               "&del_tags=" + std::to_string(ids[(*random)() % ids.size()]);
        break;
      }
      case 4:
        body = "method=batch.author&photos=" + one +
               "&author=" + ((*random)() % 2 ? "zqauthor" : "Someone");
        break;
      case 5: return album_move(random);
      case 6:
        // The photos of the pool stay; others go.
        body = "method=batch.delete&photos=" +
               std::to_string(std::uniform_int_distribution<int>(13, 60)(*random));
        break;
      case 7: import_file(std::to_string(kRomeAlbum)); return "import into Rome";
      case 8: body = "method=batch.title&photos=" + one + "&title=photo+" + tag; break;
      default: return write(random);
    }
    EXPECT_EQ(post("/ws.php", body).body, "ok") << body;
    return body;
  }

  std::string photo_form(const std::string& id, const std::string& tag, std::mt19937* random) {
    const std::vector<std::string> albums = {
        std::to_string(kTravelAlbum), std::to_string(kRomeAlbum), std::to_string(kHomeAlbum)};
    std::string body = "name=photo+" + id + ((*random)() % 2 ? "+" + std::string(kWord) : "") +
                       "&author=" + ((*random)() % 2 ? "zqauthor" : "") +
                       "&description=&associate=" + albums[(*random)() % 3];
    if ((*random)() % 2) body += "&associate=" + albums[(*random)() % 3];
    if ((*random)() % 3) body += "&tags=" + tag;
    if ((*random)() % 2) body += "&tags=zqnew" + std::to_string((*random)() % 4);
    const LoadedLibrary::Reply reply = post("/admin.html?page=photo&photo=" + id, body);
    EXPECT_EQ(reply.body, "ok") << body;
    return "photo form " + id + ": " + body;
  }

  std::string album_move(std::mt19937* random) {
    const std::string album =
        std::to_string(std::vector<int>{kItalyAlbum, kRomeAlbum, kHomeAlbum}[(*random)() % 3]);
    const std::string parent = std::to_string((*random)() % 5);  // 0: the top
    const std::string body = "selection=" + album + "&parent=" + parent;
    EXPECT_EQ(post("/admin.html?page=cat_move", body).result, 0) << body;
    return "album move " + body;
  }

  // The quick search's first page, in order, as a copy read afresh finds
  // it; then the pages that draw the album and tag caches, before and after
  // those caches are read again.
  void look_in_place() {
    const DatabaseCopy copy(lib.root());
    gallery::QuickSearchIndex fresh;
    copy.read_quick_search(&fresh);
    // Words of one or two characters are searched in the kept copy (longer
    // ones found in few images take the statement).
    for (const std::string q : {"ph", "zq", "1 zq", "ta", "am", "w1 zq"}) {
      std::vector<int64_t> found;
      ASSERT_TRUE(fresh.find(gallery::quick_search_words(q), 20, &found)) << q;
      const std::vector<int> shown = picture_ids(admin_index("/index.html?q=" + plus_spaces(q)));
      EXPECT_EQ(std::vector<int64_t>(shown.begin(), shown.end()), found) << "quick search " << q;
    }
    const std::vector<std::string> pages = {"/index.html", "/index.html?tags=all",
                                            "/admin.html?page=cat_list",
                                            "/admin.html?page=cat_list&parent_id=1"};
    std::vector<std::string> kept;
    for (const std::string& page : pages) kept.push_back(get(page).body);
    // An unknown method of the web service empties the album and tag caches.
    EXPECT_EQ(post("/ws.php", "method=zq.unknown").body, "ok");
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(get(pages[i]).body, kept[i]) << pages[i] << " drawn from the kept caches";
    expect_album_list(copy);
  }

  static std::string plus_spaces(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '+');
    return text;
  }
};

// The two cases first seen: a search shown again after a write that makes
// a photo match, and the album list of an import left before its end.
TEST_F(ContentViewsTest, SearchShownAgainAndAlbumListFollowTheWrite) {
  post("/index.html?search=q", kSearchForm);
  EXPECT_EQ(picture_ids(get("/index.html?search=q").body), std::vector<int>());
  EXPECT_EQ(post("/ws.php", std::string("method=batch.title&photos=5&title=") + kWord).body, "ok");
  EXPECT_EQ(picture_ids(get("/index.html?search=q").body), std::vector<int>{5});

  EXPECT_EQ(listed_counts(admin_page("?page=cat_list"))[kHomeAlbum], 0);
  import_file(std::to_string(kHomeAlbum));
  EXPECT_EQ(listed_counts(admin_page("?page=cat_list"))[kHomeAlbum], 1);
  import_file(std::to_string(kHomeAlbum));
  EXPECT_EQ(listed_counts(admin_page("?page=cat_list"))[kHomeAlbum], 2);
}

TEST_F(ContentViewsTest, EveryLookAfterAWriteShowsTheDatabase) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // The advanced search is posted once; later it is only shown again.
    post("/index.html?search=q", kSearchForm);
    look(&random);
    for (int step = 0; step < 25 && !HasFailure(); ++step) {
      const std::string written = write(&random);
      SCOPED_TRACE("step " + std::to_string(step) + ": " + written);
      look(&random);
    }
  }
}

TEST_F(InPlaceViewsTest, KeptViewsEqualAFullReadAfterEveryWrite) {
  for (const unsigned seed : {11u, 12u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    look_in_place();
    for (int step = 0; step < 30 && !HasFailure(); ++step) {
      const std::string written = wide_write(&random);
      SCOPED_TRACE("step " + std::to_string(step) + ": " + written);
      look_in_place();
    }
  }
}

}  // namespace
}  // namespace gallery_test
