// GalleryDb: accounts, page-view history and statistics, the figures of the
// administration home page and the history of the local-file viewer.
#include <cstdint>
#include <ctime>

#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/sql_call.h"
#include "storage/statement.h"

namespace gallery {

namespace {

// An optional id column: "" is NULL. False for a text that is not an id.
bool bind_optional_id(Statement* statement, int index, const std::string& text) {
  if (text.empty()) {
    statement->bind_null(index);
    return true;
  }
  int64_t id = 0;
  if (!parse_id(text, &id)) return false;
  statement->bind_int64(index, id);
  return true;
}

// The local time of each row is read in a subquery that "limit -1" keeps
// apart, so that datetime() runs once per row, not once for each field
// that names it.
//
// A field of the local time `available`: cut from datetime()'s fixed
// "YYYY-MM-DD HH:MM:SS" at `at` (start, length), as strftime() would read
// it with `format`, without parsing the text again for each field. A year
// before 0 ("-0001-...") and NULL go through strftime() itself.
#define LOCAL_FIELD(at, format) \
  "iif(available >= '0', substr(available, " at "), strftime('" format "', available))"

// The statistics statements by level. Every level counts only the history
// rows above the last summarised id (?4), so that a page view is counted
// either in _history_summary or in _history, never in both. The levels of a
// year, a month or a day convert to local time only the rows within a
// window of Unix times (?5, ?6) around that period: the conversion of every
// row would cost more than the whole rest of the page.
constexpr char kSummaryPerHour[] =
    "select year, month, day, hour, sum(nb_pages) from ("
    " select * from _history_summary where year = ?1 and month = ?2 and day = ?3"
    " union all"
    " select * from (select year, month, day, hour, count(*) sl, min(id), max(id) from"
    " (select id, " LOCAL_FIELD("1, 4", "%Y") " year, " LOCAL_FIELD("6, 2", "%m") " month,"
    " " LOCAL_FIELD("9, 2", "%d") " day, " LOCAL_FIELD("12, 2", "%H") " hour from"
    " (select id, datetime(date, 'unixepoch', 'localtime') available from _history"
    " where id > ?4 and date >= ?5 and date < ?6 limit -1)) group by year, month, day, hour)"
    " where year = ?1 and month = ?2 and day = ?3"
    ") group by year, month, day, hour";

constexpr char kSummaryPerDay[] =
    "select year, month, day, '' hour, sum(nb_pages) from ("
    " select * from _history_summary where year = ?1 and month = ?2"
    " union all"
    " select * from (select year, month, day, '' hour, count(*) sl, min(id), max(id) from"
    " (select id, " LOCAL_FIELD("1, 4", "%Y") " year, " LOCAL_FIELD("6, 2", "%m") " month,"
    " " LOCAL_FIELD("9, 2", "%d") " day from"
    " (select id, datetime(date, 'unixepoch', 'localtime') available from _history"
    " where id > ?4 and date >= ?5 and date < ?6 limit -1)) group by year, month, day)"
    " where year = ?1 and month = ?2"
    ") group by year, month, day";

constexpr char kSummaryPerMonth[] =
    "select year, month, '' day, '' hour, sum(nb_pages) from ("
    " select * from _history_summary where year = ?1"
    " union all"
    " select * from (select year, month, '' day, '' hour, count(*) sl, min(id), max(id) from"
    " (select id, " LOCAL_FIELD("1, 4", "%Y") " year, " LOCAL_FIELD("6, 2", "%m") " month from"
    " (select id, datetime(date, 'unixepoch', 'localtime') available from _history"
    " where id > ?4 and date >= ?5 and date < ?6 limit -1)) group by year, month)"
    " where year = ?1"
    ") group by year, month";

constexpr char kSummaryPerYear[] =
    "select year, '' month, '' day, '' hour, sum(nb_pages) from ("
    " select * from _history_summary"
    " union all"
    " select year, '' month, '' day, '' hour, count(*) sl, min(id), max(id) from"
    " (select id, " LOCAL_FIELD("1, 4", "%Y") " year from"
    " (select id, datetime(date, 'unixepoch', 'localtime') available from _history"
    " where id > ?4 limit -1)) group by year"
    ") group by year";

#undef LOCAL_FIELD

// The Unix times within which the page views of a year, a month or a day
// (texts as the statements compare them) lie in any time zone: the period
// in UTC widened by two days on each side. A text that is no number gives
// every time: its rows are then sorted out by the texts alone.
void history_window(const std::string& year, const std::string& month, const std::string& day,
                    int64_t* from, int64_t* to) {
  *from = INT64_MIN;
  *to = INT64_MAX;
  auto number = [](const std::string& text, int64_t* value) {
    if (text.empty() || text.size() > 6) return false;
    int64_t n = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    *value = n;
    return true;
  };
  int64_t y = 0, m = 0, d = 0;
  if (!number(year, &y)) return;
  const bool has_month = !month.empty();
  const bool has_day = !day.empty();
  if ((has_month && (!number(month, &m) || m < 1 || m > 12)) ||
      (has_day && (!number(day, &d) || d < 1 || d > 31)))
    return;
  auto utc = [](int64_t year_, int64_t month_, int64_t day_) {
    std::tm t{};
    t.tm_year = static_cast<int>(year_ - 1900);
    t.tm_mon = static_cast<int>(month_ - 1);
    t.tm_mday = static_cast<int>(day_);
    return static_cast<int64_t>(timegm(&t));
  };
  constexpr int64_t kTwoDays = 2 * 86400;
  int64_t start, end;
  if (has_day) {
    start = utc(y, m, d);
    end = start + 86400;
  } else if (has_month) {
    start = utc(y, m, 1);
    end = utc(y, m + 1, 1);
  } else {
    start = utc(y, 1, 1);
    end = utc(y + 1, 1, 1);
  }
  *from = start - kTwoDays;
  *to = end + kTwoDays;
}

}  // namespace

int GalleryDb::add_users(const UserRecord& record) {
  static constexpr char kName[] = "add_users";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Statement insert(db_,
                     "insert into _users (username, password, mail_address, enckey)"
                     " values (?1, ?2, ?3, ?4)");
    insert.bind_text(1, record.username);
    insert.bind_text(2, record.password);
    insert.bind_text(3, record.mail_address);
    insert.bind_text(4, record.enckey);
    int rc = insert.run();
    return call.result(rc);
  });
}

int GalleryDb::updte_users(const UserRecord& record) {
  static constexpr char kName[] = "updte_users";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    const char* sql;
    std::string value;
    if (!record.password.empty()) {
      sql = "update _users set password = ?1 where username = ?2";
      value = record.password;
    } else if (!record.mail_address.empty()) {
      sql = "update _users set mail_address = ?1 where username = ?2";
      value = record.mail_address;
    } else {
      // "0" is how the login pages clear a one-time password after its use.
      sql = "update _users set token = ?1 where username = ?2";
      value = record.token == "0" ? std::string() : record.token;
    }
    Statement update(db_, sql);
    update.bind_text(1, value);
    update.bind_text(2, record.username);
    int rc = update.run();
    return call.result(rc);
  });
}

int GalleryDb::get_users(std::vector<UserRecord>* list) {
  static constexpr char kName[] = "get_users";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Statement query(db_,
                    "select id, username, password, mail_address, enckey, token from _users"
                    " order by id");
    int rc = read_all_rows(query, list, [](const Statement& row) {
      UserRecord user;
      user.id = row.column_text(0);
      user.username = row.column_text(1);
      user.password = row.column_text(2);
      user.mail_address = row.column_text(3);
      user.enckey = row.column_text(4);
      user.token = row.column_text(5);
      return user;
    });
    return call.result(rc);
  });
}

int GalleryDb::add_history(const HistoryRecord& record) {
  static constexpr char kName[] = "add_history";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Statement insert(db_,
                     "insert into _history (date, user_id, section, category_id, tag_ids, image_id)"
                     " values (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind_int64(1, record.date);
    insert.bind_text(2, record.user_id);
    insert.bind_text(3, record.section);
    if (!bind_optional_id(&insert, 4, record.category_id) ||
        !bind_optional_id(&insert, 6, record.image_id)) {
      return SQLITE_MISMATCH;
    }
    insert.bind_text(5, join_ids(parse_id_list(record.tag_ids)));
    int rc = insert.run();
    return call.result(rc);
  });
}

int GalleryDb::get_summary(const std::string& year, const std::string& month,
                           const std::string& day, std::vector<SummaryRecord>* lines) {
  static constexpr char kName[] = "get_summary";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    // strftime writes months and days with two digits.
    const std::string month2 = month.size() == 1 ? "0" + month : month;
    const std::string day2 = day.size() == 1 ? "0" + day : day;

    Statement last(db_, "select max(history_id_to) from _history_summary");
    int rc = last.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return call.fail(rc);
    // NULL (nothing summarised yet) reads as 0.
    const int64_t last_id = rc == SQLITE_ROW ? last.column_int64(0) : 0;

    const char* sql = year.empty()     ? kSummaryPerYear
                      : !day.empty()   ? kSummaryPerHour
                      : !month.empty() ? kSummaryPerDay
                                       : kSummaryPerMonth;
    Statement query(db_, sql);
    if (!year.empty()) {
      query.bind_text(1, year);
      if (!month.empty() || !day.empty()) query.bind_text(2, month2);
      if (!day.empty()) query.bind_text(3, day2);
    }
    query.bind_int64(4, last_id);
    if (!year.empty()) {
      int64_t from = 0;
      int64_t to = 0;
      history_window(year, month2, day2, &from, &to);
      query.bind_int64(5, from);
      query.bind_int64(6, to);
    }
    rc = read_all_rows(query, lines, [](const Statement& row) {
      SummaryRecord line;
      line.year = row.column_text(0);
      line.month = row.column_text(1);
      line.day = row.column_text(2);
      line.hour = row.column_text(3);
      line.nb_pages = row.column_int(4);
      return line;
    });
    return call.result(rc);
  });
}

int GalleryDb::get_dashboard(DashboardCounts* counts) {
  static constexpr char kName[] = "get_dashboard";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Statement query(
        db_,
        "select a.nb, (select date_available from _images where id = id2) date_available,"
        " b.sl, c.sl sl1, 0 sl2, e.sl sl3, f.sl sl4"
        " from (select 1 id, count(*) nb, min(id) id2 from _images) a"
        " left join (select 1 id, count(*) sl from _categories) b on a.id = b.id"
        " left join (select 1 id, count(*) sl from _tags) c on a.id = c.id"
        " left join (select 1 id, count(*) sl from _image_tag) e on a.id = e.id"
        " left join (select 1 id, count(*) sl from _history) f on a.id = f.id");
    int rc = query.step();
    if (rc == SQLITE_ROW) {
      counts->nb_images = query.column_int(0);
      counts->date_available = query.column_int64(1);
      counts->nb_albums = query.column_int(2);
      counts->nb_tags = query.column_int(3);
      counts->nb_reserved = query.column_int(4);
      counts->nb_tag_links = query.column_int(5);
      counts->nb_history = query.column_int(6);
      return SQLITE_OK;
    }
    if (rc != SQLITE_DONE) return call.fail(rc);
    return SQLITE_OK;
  });
}

int GalleryDb::add_log_viewer(const LogViewerRecord& record, int* existed) {
  static constexpr char kName[] = "add_log_viewer";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    Statement query(db_, "select id from _log_viewer where folder = ?1 and file = ?2");
    query.bind_text(1, record.folder);
    query.bind_text(2, record.file);
    int rc = query.step();
    int64_t id = 0;
    if (rc == SQLITE_ROW) {
      if (existed != nullptr) *existed = 1;
      id = query.column_int64(0);
    } else if (rc != SQLITE_DONE) {
      return call.fail(rc);
    }

    if (id != 0) {
      Statement update(db_, "update _log_viewer set vist = ?1 where id = ?2");
      update.bind_int64(1, record.vist);
      update.bind_int64(2, id);
      rc = update.run();
    } else {
      Statement insert(db_,
                       "insert into _log_viewer (folder, file, vist, vist_date)"
                       " values (?1, ?2, ?3, ?4)");
      insert.bind_text(1, record.folder);
      insert.bind_text(2, record.file);
      insert.bind_int64(3, record.vist);
      insert.bind_int64(4, record.vist_date);
      rc = insert.run();
      id = sqlite3_last_insert_rowid(db_);
    }
    if (rc != SQLITE_OK) return call.fail(rc);

    // The visit's day: 00:00 UTC of the local calendar date of vist.
    Statement day(db_,
                  "update _log_viewer"
                  " set vist_date = cast(strftime('%s', date(vist, 'unixepoch', 'localtime'))"
                  " as integer) where id = ?1");
    day.bind_int64(1, id);
    rc = day.run();
    if (rc != SQLITE_OK) return call.fail(rc);
    rc = batch.commit();
    return call.result(rc);
  });
}

int GalleryDb::get_log_viewer(std::vector<LogViewerRecord>* list) {
  static constexpr char kName[] = "get_log_viewer";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Statement query(db_,
                    "select id, folder, file, vist, vist_date from _log_viewer"
                    " order by vist desc limit 18");
    int rc = read_all_rows(query, list, [](const Statement& row) {
      LogViewerRecord entry;
      entry.id = row.column_text(0);
      entry.folder = row.column_text(1);
      entry.file = row.column_text(2);
      entry.vist = row.column_int64(3);
      entry.vist_date = row.column_int64(4);
      return entry;
    });
    return call.result(rc);
  });
}

int GalleryDb::get_log_folder(std::vector<std::string>* list) {
  static constexpr char kName[] = "get_log_folder";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Statement query(db_,
                    "select distinct folder from"
                    " (select folder from _log_viewer order by vist desc limit 20)");
    int rc = read_all_rows(query, list, [](const Statement& row) { return row.column_text(0); });
    return call.result(rc);
  });
}

int GalleryDb::del_log_viewer() {
  static constexpr char kName[] = "del_log_viewer";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Statement wipe(db_, "delete from _log_viewer");
    return call.result(wipe.run());
  });
}

}  // namespace gallery
