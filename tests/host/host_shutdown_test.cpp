// How the host ends: stopped by a signal after writes, it closes the
// gallery database itself, so that nothing is left to recover and no page is
// ciphered while the process tears itself down.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "storage/database_connection.h"
#include "support/test_media.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

// One keyed connection of this test process to a gallery database.
class KeyedDatabase {
 public:
  explicit KeyedDatabase(const std::string& path, int flags = SQLITE_OPEN_READWRITE) {
    rc_ = gallery::open_keyed_database(path, flags, &db_);
  }
  ~KeyedDatabase() { sqlite3_close_v2(db_); }
  KeyedDatabase(const KeyedDatabase&) = delete;
  KeyedDatabase& operator=(const KeyedDatabase&) = delete;

  int open_result() const { return rc_; }
  sqlite3* handle() const { return db_; }
  int exec(const std::string& sql) const {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // The first column of the first row as text ("" without a row).
  std::string text(const std::string& sql) const {
    std::vector<std::string> all = column(sql);
    return all.empty() ? "" : all.front();
  }
  // The first column of every row as text.
  std::vector<std::string> column(const std::string& sql) const {
    sqlite3_stmt* statement = nullptr;
    std::vector<std::string> values;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(statement, 0);
        values.push_back(t ? reinterpret_cast<const char*>(t) : "");
      }
    }
    sqlite3_finalize(statement);
    return values;
  }

 private:
  sqlite3* db_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

uintmax_t size_or_zero(const std::string& path) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// Pages of 512 bytes, so that a write-ahead journal of a few megabytes holds
// more pages than the codec keeps derived keys for (one slot per page number
// modulo 4,096): closing the database then derives page keys afresh.
constexpr int kSmallPageSize = 512;
constexpr int kFillerPages = 4600;

class HostShutdown : public HostFixture {
 protected:
  std::string database() const { return root_ + "/data/public/db/pub_moorview.db"; }

  // The shared test gallery, its database rebuilt with small pages.
  void write_gallery() {
    ASSERT_NO_FATAL_FAILURE(write_shared_gallery(&media_));
    LibraryFolders folders(root_, per_user_folder());
    // The codec refuses to change the page size of a database in place: the
    // rows move into a new one.
    const std::string small = database() + ".small";
    {
      KeyedDatabase db(small, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      ASSERT_EQ(db.open_result(), SQLITE_OK);
      ASSERT_EQ(db.exec("PRAGMA page_size=" + std::to_string(kSmallPageSize) + "; ATTACH '" +
                        database() + "' AS old;"),
                SQLITE_OK)
          << sqlite3_errmsg(db.handle());
      // Shadow tables come with their virtual table, whose triggers fill it
      // as the rows arrive.
      const std::string objects =
          " FROM old.sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' AND name NOT "
          "IN (SELECT name FROM pragma_table_list WHERE schema = 'old' AND type = 'shadow')";
      for (const std::string& sql :
           db.column("SELECT sql" + objects + " ORDER BY type <> 'table'")) {
        ASSERT_EQ(db.exec(sql), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db.handle());
      }
      for (const std::string& table :
           db.column("SELECT name FROM pragma_table_list WHERE schema = 'old' AND type = 'table' "
                     "AND name NOT LIKE 'sqlite_%'")) {
        ASSERT_EQ(db.exec("INSERT INTO main.\"" + table + "\" SELECT * FROM old.\"" + table + "\""),
                  SQLITE_OK)
            << table << ": " << sqlite3_errmsg(db.handle());
      }
      if (!db.column("SELECT name FROM old.sqlite_master WHERE name = 'sqlite_sequence'").empty()) {
        ASSERT_EQ(db.exec("INSERT INTO main.sqlite_sequence SELECT * FROM old.sqlite_sequence"),
                  SQLITE_OK);
      }
      ASSERT_EQ(db.exec("DETACH old"), SQLITE_OK);
      ASSERT_EQ(db.text("PRAGMA page_size"), std::to_string(kSmallPageSize));
    }
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(database() + suffix);
    fs::rename(small, database());
  }

  // Uploads a photo into an album through the host; the new image's id.
  std::string upload_photo() {
    const gallery_test::MediaItem& photo = *media_.item("jpeg_orientation_1");
    const std::string target = "/upload.html?category=" + std::to_string(media_.album("empty")->id);
    const httplib::MultipartFormDataItems form = {
        {"lastModified", "1262347200000", "", ""},
        {"file", file_text(photo.source), "IMG_0001.JPG", "image/jpeg"}};
    auto c = client();
    auto r = c.Post(target, headers(), form);
    if (!r) {
      ADD_FAILURE() << "no answer to the upload" << errors();
      return "";
    }
    EXPECT_EQ(r->status, 200);
    const size_t at = r->body.find("\"image_id\": \"");
    if (at == std::string::npos) {
      ADD_FAILURE() << r->body;
      return "";
    }
    return r->body.substr(at + 13, r->body.find('"', at + 13) - at - 13);
  }

  // Another connection adds pages to the write-ahead journal and leaves them
  // there for the host to checkpoint (it is not the last connection, and it
  // neither checkpoints nor is allowed to on close).
  void leave_pages_in_the_journal() {
    LibraryFolders folders(root_, per_user_folder());
    KeyedDatabase db(database());
    ASSERT_EQ(db.open_result(), SQLITE_OK);
    ASSERT_EQ(sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr),
              SQLITE_OK);
    ASSERT_EQ(db.exec("PRAGMA wal_autocheckpoint=0;"), SQLITE_OK);
    ASSERT_EQ(db.exec("CREATE TABLE shutdown_filler(b BLOB); INSERT INTO shutdown_filler "
                      "VALUES (zeroblob(" +
                      std::to_string(kFillerPages * (kSmallPageSize - 8)) + "));"),
              SQLITE_OK)
        << sqlite3_errmsg(db.handle());
    ASSERT_GT(size_or_zero(database() + "-wal"), uintmax_t{kFillerPages} * kSmallPageSize);
  }

  // After the host has gone: no journal to recover, and every write there.
  void expect_database_complete(const std::string& image_id) {
    EXPECT_EQ(size_or_zero(database() + "-wal"), 0u) << "a write-ahead journal was left behind";
    LibraryFolders folders(root_, per_user_folder());
    KeyedDatabase db(database());
    ASSERT_EQ(db.open_result(), SQLITE_OK);
    EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.text("SELECT file FROM _images WHERE id = " + image_id), "IMG_0001.jpg");
    EXPECT_EQ(db.text("SELECT length(b) FROM shutdown_filler"),
              std::to_string(kFillerPages * (kSmallPageSize - 8)));
  }

  // Upload, pages left to checkpoint, SIGTERM: the host's exit status.
  int upload_and_stop() {
    start_and_sign_in();
    if (HasFatalFailure()) return -1;
    std::string image_id = upload_photo();
    leave_pages_in_the_journal();
    if (HasFatalFailure()) return -1;
    int status = stop();
    expect_database_complete(image_id.empty() ? "0" : image_id);
    return status;
  }

  gallery_test::TestGallery media_;
};

TEST_F(HostShutdown, SigtermAfterWritesClosesTheDatabaseCleanly) {
  ASSERT_NO_FATAL_FAILURE(write_gallery());
  EXPECT_EQ(upload_and_stop(), 0) << errors();
}

// The same road under valgrind, which sees what a sanitizer cannot: the
// cipher library is not instrumented, so memory it uses after a destructor
// has freed it goes unnoticed there.
TEST_F(HostShutdown, SigtermAfterWritesTouchesNoFreedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
#else
  const char* valgrind = "/usr/bin/valgrind";
  ASSERT_EQ(access(valgrind, X_OK), 0) << "valgrind is missing: run tools/bootstrap";
  constexpr int kValgrindError = 97;
  run_under_ = {valgrind,
                "--quiet",
                "--error-exitcode=" + std::to_string(kValgrindError),
                "--undef-value-errors=no",  // the image libraries read padding they never use
                "--leak-check=no",
                "--read-inline-info=no",  // starts faster; the reports keep their functions
                "--trace-children=no"};
  slow_factor_ = 6;
  ASSERT_NO_FATAL_FAILURE(write_gallery());
  EXPECT_EQ(upload_and_stop(), 0) << errors();
#endif
}

}  // namespace
}  // namespace gallery::host
