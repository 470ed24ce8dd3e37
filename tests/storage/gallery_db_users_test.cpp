// GalleryDb: accounts, page-view history and statistics, the home-page
// figures and the history of the local-file viewer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "storage/gallery_db.h"
#include "support/gallery_db_fixture.h"
#include "support/scoped_env.h"

namespace gallery {
namespace {

using gallery_test::ScopedTimeZone;

using Lines = std::vector<std::string>;

// 2019-03-07 00:00:00 UTC.
constexpr int64_t kMarch7 = 1551916800;
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

// Every test starts in UTC through utc_, because the database derives its hours and days from the
// process's local time. A test that needs another zone declares its own ScopedTimeZone, which C++
// destroys before this member.
class GalleryDbUsersTest : public gallery_test::GalleryDbFixture {
 protected:
  // Adds one page view by "anna"; only the time differs between calls. A failed ASSERT here leaves
  // only this helper, so the calling test runs on.
  void add_view(int64_t date) {
    HistoryRecord view;
    view.date = date;
    view.user_id = "anna";
    ASSERT_EQ(db_.add_history(view), SQLITE_OK);
  }
  // Flattens each summary line to "year|month|day|hour|pages". Fields finer than the level asked
  // for stay empty, so a line for a whole year reads "2019||||6". It uses EXPECT because ASSERT
  // needs a function that returns void.
  Lines summary(const std::string& year, const std::string& month, const std::string& day) {
    std::vector<SummaryRecord> lines;
    EXPECT_EQ(db_.get_summary(year, month, day, &lines), SQLITE_OK);
    Lines out;
    for (const SummaryRecord& l : lines) {
      out.push_back(l.year + "|" + l.month + "|" + l.day + "|" + l.hour + "|" +
                    std::to_string(l.nb_pages));
    }
    return out;
  }
  ScopedTimeZone utc_{"UTC"};
};

TEST_F(GalleryDbUsersTest, AddUsersStoresWhatItIsGiven) {
  UserRecord user;
  // Pasted into the SQL text, the quote would end the literal; the name must come back character
  // for character.
  user.username = "x'); DROP TABLE _users;--";
  // The password is expected back as given: add_users does no hashing of its own.
  user.password = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
  user.mail_address = "a@example.org";
  user.enckey = "k'ey";
  ASSERT_EQ(db_.add_users(user), SQLITE_OK);
  std::vector<UserRecord> list;
  ASSERT_EQ(db_.get_users(&list), SQLITE_OK);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "1");
  EXPECT_EQ(list[0].username, user.username);
  EXPECT_EQ(list[0].password, user.password);
  EXPECT_EQ(list[0].mail_address, user.mail_address);
  EXPECT_EQ(list[0].enckey, user.enckey);
  EXPECT_EQ(list[0].token, "");  // NULL

  // The same record again breaks the unique user name. The log then holds that one line, so the
  // successful calls above wrote nothing to it.
  EXPECT_EQ(db_.add_users(user), SQLITE_CONSTRAINT);
  EXPECT_EQ(log_messages(), (Lines{"add_users\tUNIQUE constraint failed: _users.username"}));
}

TEST_F(GalleryDbUsersTest, UpdteUsersChangesOneThing) {
  struct Case {
    const char* password;
    const char* mail;
    const char* token;
    const char* expected;  // password|mail_address|token
  };
  // Only the first field given is changed, in the order password, mail, token; an empty one counts
  // as not given. The first case fills all three and only the password changes. A token of "0"
  // clears the stored one.
  const Case cases[] = {
      {"new", "new@x", "t", "new|old@x|old-token"},
      {"", "new@x", "t", "old|new@x|old-token"},
      {"", "", "0", "old|old@x|"},
      {"", "", "fresh'", "old|old@x|fresh'"},
  };
  for (const Case& c : cases) {
    // Each case starts from the same two rows. Ben's must stay as it is, which shows that the
    // update is limited to the named user.
    exec(
        "delete from _users; insert into _users (username, password, mail_address, token)"
        " values ('anna', 'old', 'old@x', 'old-token'), ('ben', 'b', 'b@x', 'b')");
    UserRecord record;
    record.username = "anna";
    record.password = c.password;
    record.mail_address = c.mail;
    record.token = c.token;
    ASSERT_EQ(db_.updte_users(record), SQLITE_OK);
    EXPECT_EQ(value("select password, mail_address, token from _users where username = 'anna'"),
              c.expected);
    EXPECT_EQ(value("select password, mail_address, token from _users where username = 'ben'"),
              "b|b@x|b");
  }
}

TEST_F(GalleryDbUsersTest, AddHistoryTakesIdsAsIntegers) {
  HistoryRecord view;
  view.date = 1234;
  view.user_id = "anna";
  view.section = "x'); DROP TABLE _history;--";
  view.image_id = "12";
  // Of "1, x,2" the entry that is no number is dropped and the blank removed, leaving "1,2".
  view.tag_ids = "1, x,2";
  ASSERT_EQ(db_.add_history(view), SQLITE_OK);
  // typeof() tells the integer 12 from the text "12", which would print alike. The category was
  // never set and is stored as NULL, not as 0 or an empty text.
  EXPECT_EQ(rows("select date, user_id, section, category_id, tag_ids, image_id, typeof(image_id)"
                 " from _history"),
            (Lines{"1234|anna|x'); DROP TABLE _history;--|<null>|1,2|12|integer"}));
}

TEST_F(GalleryDbUsersTest, SummaryAtEveryLevelCountsEachViewOnce) {
  add_view(kMarch7 + 10 * kHour + 300);   // 1: summarised
  add_view(kMarch7 + 10 * kHour + 1800);  // 2: summarised
  add_view(kMarch7 + 10 * kHour + 2700);  // 3
  add_view(kMarch7 + 14 * kHour);         // 4
  add_view(kMarch7 + 13 * kDay);          // 5: 2019-03-20
  add_view(1556712000);                   // 6: 2019-05-01 12:00
  add_view(1577838600);                   // 7: 2020-01-01 00:30
  // Views 1 and 2 now stand in both tables. Hour 10 has three views in _history; adding the 2
  // pages of this row to them would give 5, and the expected count is 3.
  exec("insert into _history_summary values ('2019', '03', '07', '10', 2, 1, 2)");
  struct Case {
    const char* year;
    const char* month;
    const char* day;
    Lines expected;
  };
  // Each part given goes one level finer: nothing gives years, a year its months, a month its
  // days, a day its hours. The counts add up: 3 + 1 on 7 March and 1 on the 20th make 5 for March,
  // and the view in May makes 6 for 2019.
  const Case cases[] = {
      {"2019", "3", "7", {"2019|03|07|10|3", "2019|03|07|14|1"}},
      {"2019", "03", "07", {"2019|03|07|10|3", "2019|03|07|14|1"}},
      {"2019", "3", "", {"2019|03|07||4", "2019|03|20||1"}},
      {"2019", "", "", {"2019|03|||5", "2019|05|||1"}},
      {"", "", "", {"2019||||6", "2020||||1"}},
      {"", "3", "7", {"2019||||6", "2020||||1"}},  // no year: per year
      {"2018", "", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summary(c.year, c.month, c.day), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
  }
  // Without the summary row the counts must stay the same, at the finest level and at the
  // coarsest.
  exec("delete from _history_summary");
  EXPECT_EQ(summary("2019", "3", "7"), (Lines{"2019|03|07|10|3", "2019|03|07|14|1"}));
  EXPECT_EQ(summary("", "", ""), (Lines{"2019||||6", "2020||||1"}));
}

// The farthest zones from UTC: a view at the turn of the year counts in its
// local year, month and day at every level.
TEST_F(GalleryDbUsersTest, SummaryOfAPeriodKeepsViewsAtItsLocalEdges) {
  struct Case {
    const char* zone;
    int64_t date;
    const char* year;
    Lines year_lines, month_lines, day_lines;
  };
  // POSIX zone strings count west of Greenwich as positive, so "<+14>-14" is 14 hours ahead of UTC
  // and "<-12>12" is 12 hours behind.
  const Case cases[] = {
      // 2019-12-31 10:30 UTC is 2020-01-01 00:30 at UTC+14.
      {"<+14>-14", 1577788200, "2020", {"2020|01|||1"}, {"2020|01|01||1"}, {"2020|01|01|00|1"}},
      // 2020-01-01 11:30 UTC is 2019-12-31 23:30 at UTC-12.
      {"<-12>12", 1577878200, "2019", {"2019|12|||1"}, {"2019|12|31||1"}, {"2019|12|31|23|1"}},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    // The cases share one database, so the view of the case before has to go.
    exec("delete from _history");
    add_view(c.date);
    const bool next_year = std::string(c.year) == "2020";
    EXPECT_EQ(summary(c.year, "", ""), c.year_lines) << c.zone;
    EXPECT_EQ(summary(c.year, next_year ? "1" : "12", ""), c.month_lines) << c.zone;
    EXPECT_EQ(summary(c.year, next_year ? "1" : "12", next_year ? "1" : "31"), c.day_lines)
        << c.zone;
    // This is the year the view has in UTC. Period bounds taken in UTC instead of local time would
    // find it here.
    EXPECT_EQ(summary(next_year ? "2019" : "2020", "", ""), Lines{}) << c.zone;
  }
}

TEST_F(GalleryDbUsersTest, SummaryCountsByLocalTime) {
  ScopedTimeZone tokyo("JST-9");
  add_view(1577822400);  // 2019-12-31 20:00 UTC, 2020-01-01 05:00 in Tokyo
  EXPECT_EQ(summary("", "", ""), (Lines{"2020||||1"}));
  EXPECT_EQ(summary("2020", "1", "1"), (Lines{"2020|01|01|05|1"}));
}

// The fields of the local time are cut from datetime()'s text: for every
// kind of stored date (none, a text, a fraction, the first year it writes
// and the one before, the last and one past it), and in zones off the
// hour, each level counts as the statements that read them with
// strftime() do.
TEST_F(GalleryDbUsersTest, LocalTimeFieldsAreThoseStrftimeReads) {
  // In UTC, -62167219200 is the first second of year 0000 and 253402300799 the last of 9999; each
  // has a neighbour one second outside. The last two values lie on either side of the start of
  // 2020.
  exec(
      "insert into _history (date, user_id) values (NULL, 'a'), ('2019-03-07', 'a'),"
      " (1551916800.75, 'a'), (-62167219200, 'a'), (-62167219201, 'a'), (-62198755200, 'a'),"
      " (253402300799, 'a'), (253402300800, 'a'), (1577836799, 'a'), (1577836800, 'a')");
  // The reference reading: the local time as one text, from which the queries below take each
  // field with strftime().
  const std::string local = "(select datetime(date, 'unixepoch', 'localtime') a from _history)";
  // The rows are inserted once and read in all four zones, so the local fields must be worked out
  // when the summary is read, not when a view is stored.
  for (const char* zone : {"UTC", "<+0530>-5:30", "<-0930>9:30", "<+14>-14"}) {
    SCOPED_TRACE(zone);
    ScopedTimeZone shown(zone);
    // Dates without a local time have a NULL year and form one group, which the summary shows with
    // an empty year; hence the coalesce. The queries below need none, since comparing with a year
    // drops NULL.
    EXPECT_EQ(summary("", "", ""),
              rows("select coalesce(y, ''), '', '', '', count(*) from (select strftime('%Y', a) y"
                   " from " +
                   local + ") group by y"));
    for (const char* year : {"2019", "2020", "0000"}) {
      SCOPED_TRACE(year);
      EXPECT_EQ(summary(year, "", ""),
                rows("select y, m, '', '', count(*) from (select strftime('%Y', a) y,"
                     " strftime('%m', a) m from " +
                     local + ") where y = '" + year + "' group by y, m"));
    }
    // The result depends on the zone. The two views around the start of 2020 fall at 14:29:59 and
    // 14:30:00 on 31 December at UTC-9:30, one line with a count of 2; at UTC+5:30 both are
    // already in January and no line is expected.
    EXPECT_EQ(summary("2019", "12", "31"),
              rows("select y, m, d, h, count(*) from (select strftime('%Y', a) y,"
                   " strftime('%m', a) m, strftime('%d', a) d, strftime('%H', a) h from " +
                   local + ") where y = '2019' and m = '12' and d = '31' group by y, m, d, h"));
  }
}

TEST_F(GalleryDbUsersTest, Dashboard) {
  DashboardCounts counts;
  // A value left over from before must be overwritten, even when the tables are empty.
  counts.nb_images = 9;
  ASSERT_EQ(db_.get_dashboard(&counts), SQLITE_OK);
  EXPECT_EQ(counts.nb_images, 0);
  EXPECT_EQ(counts.date_available, 0);
  EXPECT_EQ(counts.nb_albums, 0);
  EXPECT_EQ(counts.nb_history, 0);

  // Id 5 goes in first and id 6 last, so 444 can come from neither the first nor the last row
  // inserted.
  exec("insert into _images (id, date_available) values (5, 555), (4, 444), (6, 666)");
  exec("insert into _categories (name) values ('a'), ('b')");
  exec("insert into _tags (name) values ('a'), ('b'), ('c'), ('d')");
  // Five links over three images and three tags: the links themselves are counted. Tag 4 has none
  // and still counts as a tag.
  exec("insert into _image_tag values (4, 1), (4, 2), (5, 1), (5, 2), (6, 3)");
  for (int i = 0; i < 6; ++i) add_view(i);
  ASSERT_EQ(db_.get_dashboard(&counts), SQLITE_OK);
  EXPECT_EQ(counts.nb_images, 3);
  EXPECT_EQ(counts.date_available, 444);  // of the smallest id
  EXPECT_EQ(counts.nb_albums, 2);
  EXPECT_EQ(counts.nb_tags, 4);
  EXPECT_EQ(counts.nb_reserved, 0);
  EXPECT_EQ(counts.nb_tag_links, 5);
  EXPECT_EQ(counts.nb_history, 6);
}

TEST_F(GalleryDbUsersTest, LogViewerRemembersVisitsAndTheirLocalDay) {
  LogViewerRecord record;
  record.folder = "/home/a/it's";
  record.file = "x'); DROP TABLE _log_viewer;--.jpg";
  record.vist = kMarch7 + 20 * kHour;
  // 7 is neither 0 nor 1, so a flag left alone can be told from one that was written.
  int existed = 7;
  ASSERT_EQ(db_.add_log_viewer(record, &existed), SQLITE_OK);
  EXPECT_EQ(existed, 7);  // a new file leaves the flag as it was
  EXPECT_EQ(rows("select id, folder, file, vist, vist_date, typeof(vist_date) from _log_viewer"),
            (Lines{"1|" + record.folder + "|" + record.file + "|" + std::to_string(record.vist) +
                   "|" + std::to_string(kMarch7) + "|integer"}));

  // The second visit, at 20:01 UTC, updates the same row. Its day becomes 00:00 UTC of the local
  // date, 8 March, and not the moment of midnight in Tokyo, which is 15:00 UTC on the 7th.
  ScopedTimeZone tokyo("JST-9");  // 20:00 UTC is 05:00 of the next day
  existed = 0;
  record.vist += 60;
  ASSERT_EQ(db_.add_log_viewer(record, &existed), SQLITE_OK);
  EXPECT_EQ(existed, 1);
  EXPECT_EQ(rows("select id, vist, vist_date from _log_viewer"),
            (Lines{"1|" + std::to_string(record.vist) + "|" + std::to_string(kMarch7 + kDay)}));
}

TEST_F(GalleryDbUsersTest, LogViewerFailureChangesNothing) {
  // A new file is inserted first and gets its day by an update after that. The forced failure hits
  // the second step, so a count of 0 shows that the insert was undone as well.
  fail_when("UPDATE", "_log_viewer", "NEW.vist_date != OLD.vist_date");  // the day update
  LogViewerRecord record;
  record.folder = "d";
  record.file = "f";
  record.vist = kMarch7;
  int existed = 0;
  EXPECT_EQ(db_.add_log_viewer(record, &existed), SQLITE_CONSTRAINT);
  EXPECT_EQ(value("select count(*) from _log_viewer"), "0");
  EXPECT_EQ(log_messages(), (Lines{"add_log_viewer\tforced failure"}));
}

TEST_F(GalleryDbUsersTest, RecentFilesAndFolders) {
  for (int i = 0; i < 30; ++i) {
    LogViewerRecord record;
    // 7 and 30 have no common factor, so i * 7 % 30 takes each value from 0 to 29 once: 0, 7, 14,
    // 21, 28, 5 and so on. No two visits share a time, which leaves one possible order.
    record.vist = 1000 + (i * 7) % 30;  // visited out of insertion order
    // The ten oldest visits are in a folder of their own.
    record.folder = record.vist < 1010 ? "old" : "f" + std::to_string(record.vist % 2);
    record.file = "file" + std::to_string(i);
    int existed = 0;
    ASSERT_EQ(db_.add_log_viewer(record, &existed), SQLITE_OK);
  }
  std::vector<LogViewerRecord> list;
  ASSERT_EQ(db_.get_log_viewer(&list), SQLITE_OK);
  // Of the 30 visits the newest 18 are listed, from 1029 down to 1012.
  ASSERT_EQ(list.size(), 18u);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].vist, 1029 - static_cast<int64_t>(i));

  std::vector<std::string> folders;
  ASSERT_EQ(db_.get_log_folder(&folders), SQLITE_OK);
  // Sorted here because the test asks only which folders are returned, not their order. "old" is
  // missing: its latest visit, 1009, is only the 21st newest.
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (Lines{"f0", "f1"}));
}

TEST_F(GalleryDbUsersTest, ClearingTheViewerHistoryForgetsEveryVisit) {
  for (const char* file : {"a.jpg", "b.jpg"}) {
    LogViewerRecord record;
    record.folder = "/pics";
    record.file = file;
    record.vist = kMarch7;
    int existed = 0;
    ASSERT_EQ(db_.add_log_viewer(record, &existed), SQLITE_OK);
  }
  ASSERT_EQ(db_.del_log_viewer(), SQLITE_OK);
  EXPECT_EQ(value("select count(*) from _log_viewer"), "0");
  // A file seen before the clear counts as new afterwards.
  LogViewerRecord again;
  again.folder = "/pics";
  again.file = "a.jpg";
  again.vist = kMarch7 + 1;
  // add_log_viewer leaves the flag alone for a new file, so it must start at 0 for the check below
  // to mean "not seen before".
  int existed = 0;
  ASSERT_EQ(db_.add_log_viewer(again, &existed), SQLITE_OK);
  EXPECT_EQ(existed, 0);
}

}  // namespace
}  // namespace gallery
