// GalleryDb: settings, the users' language choices and the languages.
#include "storage/gallery_db.h"
#include "storage/sql_call.h"
#include "storage/statement.h"

namespace gallery {

// Tries the update first and inserts only when no row matched, so the caller need not know which
// settings exist. A param listed twice ends with its last value: the first entry updates or
// inserts the row, the second finds it there.
int GalleryDb::add_configs(const std::vector<ConfigEntry>& entries) {
  static constexpr char kName[] = "add_configs";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    if (entries.empty()) return SQLITE_OK;

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    Statement update(db_, "update _config set value = ?1 where param = ?2");
    Statement insert(db_, "insert into _config (param, value) values (?1, ?2)");
    for (const ConfigEntry& entry : entries) {
      // SQLite takes new values for a statement that has run only after a reset; both statements
      // are prepared once and reused for the whole list.
      update.reset();
      update.bind_text(1, entry.value);
      update.bind_text(2, entry.param);
      int rc = update.run();
      if (rc != SQLITE_OK) return call.fail(rc);
      // SQLite counts the rows an update matched even when the new value equals the old one, so 0
      // means the param is missing. The count is that of the latest write on the connection, so it
      // must be read before the insert runs.
      if (sqlite3_changes(db_) > 0) continue;  // the setting existed
      insert.reset();
      insert.bind_text(1, entry.param);
      insert.bind_text(2, entry.value);
      rc = insert.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    int rc = batch.commit();
    if (rc != SQLITE_OK) return report_sql_error("add_condigs", db_, rc);
    return SQLITE_OK;
  });
}

int GalleryDb::get_configs(const std::vector<std::string>& names,
                           std::vector<ConfigEntry>* entries) {
  static constexpr char kName[] = "get_configs";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    if (names.empty()) return SQLITE_OK;

    // Only the number of names shapes the SQL text; the names themselves are bound. Parameters
    // count from 1, so for three names i = 0, 1, 2 fills 1, 2, 3. A name that is not stored yields
    // no entry, and the result is still SQLITE_OK.
    std::string sql =
        "select param, value from _config where param in (" + sql_placeholders(names.size()) + ")";
    Statement query(db_, sql.c_str());
    for (size_t i = 0; i < names.size(); ++i) query.bind_text(static_cast<int>(i + 1), names[i]);
    int rc = read_all_rows(query, entries, [](const Statement& row) {
      ConfigEntry entry;
      entry.param = row.column_text(0);
      entry.value = row.column_text(1);
      return entry;
    });
    return call.result(rc);
  });
}

int GalleryDb::add_user_info(const UserInfoRecord& record) {
  static constexpr char kName[] = "add_user_info";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    // The user's own row is looked up by its exact name (get_user_info of ""
    // would find another user's row).
    Statement query(db_, "select 1 from _user_infos where user_id = ?1");
    query.bind_text(1, record.user_id);
    int rc = query.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return call.fail(rc);
    const bool exists = rc == SQLITE_ROW;

    // Both texts number their parameters alike (?1 user, ?2 language, ?3 time), so one set of bind
    // calls serves either. Keep the numbers in step when changing one of them.
    Statement write(db_, exists ? "update _user_infos set language = ?2, lastmodified = ?3"
                                  " where user_id = ?1"
                                : "insert into _user_infos (user_id, language, lastmodified)"
                                  " values (?1, ?2, ?3)");
    write.bind_text(1, record.user_id);
    write.bind_text(2, record.language);
    write.bind_int64(3, record.lastmodified);
    rc = write.run();
    return call.result(rc);
  });
}

int GalleryDb::get_user_info(const std::string& user, UserInfoRecord* out) {
  static constexpr char kName[] = "get_user_info";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Statement query(db_, user.empty() ? "select user_id, language, lastmodified from _user_infos"
                                        " order by rowid limit 1"
                                      : "select user_id, language, lastmodified from _user_infos"
                                        " where user_id = ?1");
    // The statement chosen for "" has no parameter, so the bind depends on the same condition as
    // the text.
    if (!user.empty()) query.bind_text(1, user);
    int rc = query.step();
    if (rc == SQLITE_ROW) {
      out->user_id = query.column_text(0);
      out->language = query.column_text(1);
      out->lastmodified = query.column_int64(2);
      return SQLITE_OK;
    }
    if (rc != SQLITE_DONE) return call.fail(rc);
    // No row is a success too: the code alone does not tell a caller whether *out was filled.
    return SQLITE_OK;
  });
}

int GalleryDb::get_Language(const std::string& lcid, std::vector<LanguageRecord>* languages) {
  static constexpr char kName[] = "get_Language";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    // The test on b.lcid drops languages without a matching _lcid row, so the left join acts as an
    // inner one. The first query supplies '' as its fifth column so that one row reader fits both.
    Statement query(db_, lcid.empty()
                             ? "select a.id, a.version, a.name, a.up, '' lcid from _languages a"
                               " order by a.name"
                             : "select a.id, a.version, a.name, a.up, b.lcid from _languages a"
                               " left join _lcid b on a.id = b.id where b.lcid = ?1"
                               " order by a.name");
    if (!lcid.empty()) query.bind_text(1, lcid);
    int rc = read_all_rows(query, languages, [](const Statement& row) {
      LanguageRecord language;
      language.id = row.column_text(0);
      language.version = row.column_text(1);
      language.name = row.column_text(2);
      language.up = row.column_text(3);
      language.lcid = row.column_text(4);
      return language;
    });
    return call.result(rc);
  });
}

}  // namespace gallery
