// GalleryDb: settings, the users' language choices and the languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "storage/gallery_db.h"
#include "support/gallery_db_fixture.h"

namespace gallery {
namespace {

using Lines = std::vector<std::string>;
using GalleryDbSettingsTest = gallery_test::GalleryDbFixture;

// Joins each entry into one "param=value" text, so that a whole answer compares with a list in one
// check. The order of the query is kept, and a caller that can't rely on it sorts the result.
Lines entries_text(const std::vector<ConfigEntry>& entries) {
  Lines out;
  for (const ConfigEntry& e : entries) out.push_back(e.param + "=" + e.value);
  return out;
}

// Passes a stored name, two new ones and a repeated one in a single call. The row order_by isn't
// in the list and has to stay as it was.
TEST_F(GalleryDbSettingsTest, AddConfigsUpdatesOrInserts) {
  exec("insert into _config values ('display', 'small'), ('order_by', 'name')");
  const std::string hostile = "x'); DROP TABLE _config;--";
  // The name "new" comes twice in the list: the later value replaces the earlier, so one row new|2
  // is left instead of a constraint error.
  ASSERT_EQ(db_.add_configs({{"display", "thumb"}, {hostile, "it's"}, {"new", "1"}, {"new", "2"}}),
            SQLITE_OK);
  EXPECT_EQ(rows("select param, value from _config order by param"),
            (Lines{"display|thumb", "new|2", "order_by|name", hostile + "|it's"}));
  const Lines before = snapshot();
  ASSERT_EQ(db_.add_configs({}), SQLITE_OK);
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(GalleryDbSettingsTest, AddConfigsFailureChangesNothing) {
  exec("insert into _config values ('display', 'small')");
  // The refused entry stands second in the list, so the check also covers the change of display
  // made for the first one: "small" must be back afterwards.
  fail_when("INSERT", "_config", "NEW.param = 'bad'");
  const Lines before = snapshot();
  EXPECT_EQ(db_.add_configs({{"display", "thumb"}, {"bad", "x"}}), SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"add_configs\tforced failure"}));
}

TEST_F(GalleryDbSettingsTest, AddConfigsFailedCommitIsLoggedAndRolledBack) {
  // A reader on another connection keeps COMMIT from its exclusive lock.
  sqlite3* reader = open_second();
  // A plain begin takes no lock. The select takes the shared lock, and the open transaction holds
  // it until the reader's commit below.
  ASSERT_EQ(sqlite3_exec(reader, "begin; select count(*) from _config;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(db_.add_configs({{"display", "thumb"}}), SQLITE_BUSY);
  sqlite3_exec(reader, "commit", nullptr, nullptr, nullptr);
  EXPECT_EQ(value("select count(*) from _config"), "0");
  // SQLite leaves a transaction open when its COMMIT is busy. Autocommit is 1 again only after a
  // rollback, without which the next begin on this handle would fail.
  EXPECT_EQ(sqlite3_get_autocommit(handle_), 1);
  // The failed commit is logged under add_condigs, while a failing statement is logged under
  // add_configs. The test compares the text as it stands.
  EXPECT_EQ(log_messages(), (Lines{"add_condigs\tdatabase is locked"}));
}

TEST_F(GalleryDbSettingsTest, GetConfigsByNames) {
  exec(
      "insert into _config values ('gallery_title', 'Home'), ('display', 'thumb'),"
      " ('time_zone_bias', '-60'), ('smtp.password', 'secret')");
  std::vector<ConfigEntry> entries;
  // A name without a row, here maxFileSize, is left out of the answer and is no error.
  ASSERT_EQ(db_.get_configs({"gallery_title", "display", "maxFileSize"}, &entries), SQLITE_OK);
  Lines got = entries_text(entries);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Lines{"display=thumb", "gallery_title=Home"}));

  entries.clear();
  // Pasted into the query text, either name would match every row. As plain values they match
  // none.
  ASSERT_EQ(db_.get_configs({"x') or ('1'='1", "display' or '1'='1"}, &entries), SQLITE_OK);
  EXPECT_TRUE(entries.empty());
  // No names means no entries, not all of them.
  ASSERT_EQ(db_.get_configs({}, &entries), SQLITE_OK);
  EXPECT_TRUE(entries.empty());
}

TEST_F(GalleryDbSettingsTest, UserInfoInsertedThenUpdated) {
  UserInfoRecord record;
  record.user_id = "anna";
  record.language = "fr";
  record.lastmodified = 100;
  ASSERT_EQ(db_.add_user_info(record), SQLITE_OK);
  record.language = "de";
  record.lastmodified = 200;
  ASSERT_EQ(db_.add_user_info(record), SQLITE_OK);
  UserInfoRecord other;
  other.user_id = "x'); DROP TABLE _user_infos;--";
  other.language = "en";
  ASSERT_EQ(db_.add_user_info(other), SQLITE_OK);
  // A row for the empty name is its own, not the first user's.
  UserInfoRecord nobody;
  nobody.language = "zh";
  ASSERT_EQ(db_.add_user_info(nobody), SQLITE_OK);
  // Ordered by rowid, the rows come in the order they were inserted. The second call for anna
  // changed her row and added none. A record whose lastmodified is never set stores 0.
  EXPECT_EQ(rows("select user_id, language, lastmodified from _user_infos order by rowid"),
            (Lines{"anna|de|200", other.user_id + "|en|0", "|zh|0"}));
}

TEST_F(GalleryDbSettingsTest, GetUserInfo) {
  exec("insert into _user_infos values ('ben', 'de', 7), ('anna', 'fr', 9)");
  struct Case {
    const char* user;
    const char* expected;  // user|language|lastmodified after the call
  };
  const Case cases[] = {
      {"", "ben|de|7"},  // the first row, whatever its user
      {"anna", "anna|fr|9"},
      {"carl", "kept|kept|1"},  // no row: untouched
  };
  for (const Case& c : cases) {
    UserInfoRecord out;
    // The record is filled with values that no row has, so a call that finds nothing can be told
    // from one that cleared the record.
    out.user_id = "kept";
    out.language = "kept";
    out.lastmodified = 1;
    ASSERT_EQ(db_.get_user_info(c.user, &out), SQLITE_OK) << c.user;
    EXPECT_EQ(out.user_id + "|" + out.language + "|" + std::to_string(out.lastmodified), c.expected)
        << c.user;
  }
}

TEST_F(GalleryDbSettingsTest, GetLanguageAllOrByWindowsId) {
  exec("insert into _languages values ('fr', '2', 'Francais', 'u')");
  // Two Windows ids for one language: the full list must still name fr once, with lcid left empty,
  // because lcid is filled in only when one is asked for. The row en isn't inserted here, so the
  // database already has it.
  exec("insert into _lcid values ('fr', '0x040C'), ('fr', '0x080C')");
  struct Case {
    const char* lcid;
    Lines expected;  // id|name|version|up|lcid
  };
  const Case cases[] = {
      {"", {"en|English|||", "fr|Francais|2|u|"}},
      {"0x040C", {"fr|Francais|2|u|0x040C"}},
      {"0x0409", {"en|English|||0x0409"}},
      {"0x9999", {}},
      {"0x0409' or '1'='1", {}},
  };
  for (const Case& c : cases) {
    std::vector<LanguageRecord> languages;
    // An unknown id is not an error: the call answers SQLITE_OK with an empty list, and so does an
    // id with SQL behind it.
    ASSERT_EQ(db_.get_Language(c.lcid, &languages), SQLITE_OK) << c.lcid;
    Lines got;
    for (const LanguageRecord& l : languages) {
      got.push_back(l.id + "|" + l.name + "|" + l.version + "|" + l.up + "|" + l.lcid);
    }
    EXPECT_EQ(got, c.expected) << c.lcid;
  }
}

}  // namespace
}  // namespace gallery
