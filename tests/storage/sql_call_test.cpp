// The readers of the data-access frame: a count read from a row, and the
// texts of an id's rows; a query that fails (or gives no count row) is
// logged and leaves the caller's values alone.
#include "storage/sql_call.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/gallery_db_fixture.h"

namespace gallery {
namespace {

using SqlCallTest = gallery_test::GalleryDbFixture;

TEST_F(SqlCallTest, ReadCountTakesTheFirstCellOrLogsAndKeepsTheValue) {
  exec("insert into _tags (name) values ('a'), ('b'), ('c')");
  struct Case {
    const char* sql;
    int expected;  // *count afterwards, which starts at -7
    bool logged;
  };
  const Case cases[] = {
      {"select count(*), 99 from _tags", 3, false},
      {"select count(*) from _tags where name = 'none'", 0, false},  // a zero count is a row
      {"select id from _tags where name = 'none'", -7, true},        // no row
      {"select count(*) from no_such_table", -7, true},              // failed prepare
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const size_t logged_before = log_messages().size();
    int count = -7;
    const int rc = run_sql_call("count_method", handle_, 0, [&](const SqlCall& call) {
      Statement query(handle_, c.sql);
      call.read_count(query, &count);
      return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(count, c.expected);
    const std::vector<std::string> messages = log_messages();
    ASSERT_EQ(messages.size(), logged_before + (c.logged ? 1 : 0));
    if (c.logged) {
      EXPECT_EQ(messages.back().rfind("count_method\t", 0), 0u) << messages.back();
    }
  }
}

TEST_F(SqlCallTest, ReadTextsAppendsTheFirstCellsOfTheIdsRows) {
  exec("insert into _image_category (image_id, category_id) values (5, 2), (5, 9), (6, 3)");
  struct Case {
    const char* sql;
    int64_t id;
    bool read;
    std::vector<std::string> values;  // after "kept", which was there before
    bool logged;
  };
  const Case cases[] = {
      {"select category_id, image_id from _image_category where image_id = ?1 order by 1",
       5,
       true,
       {"kept", "2", "9"},
       false},
      {"select category_id from _image_category where image_id = ?1", 7, true, {"kept"}, false},
      {"select category_id from no_such_table where image_id = ?1", 5, false, {"kept"}, true},
      // Fails after its first row: nothing of it is appended.
      {"select case when category_id = 9 then abs(category_id - 9 - 9223372036854775807 - 1)"
       " else category_id end from _image_category where image_id = ?1 order by category_id",
       5,
       false,
       {"kept"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const size_t logged_before = log_messages().size();
    std::vector<std::string> values = {"kept"};
    bool read = false;
    run_sql_call("texts_method", handle_, 0, [&](const SqlCall& call) {
      read = call.read_texts(c.sql, c.id, &values);
      return 0;
    });
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(values, c.values);
    const std::vector<std::string> messages = log_messages();
    ASSERT_EQ(messages.size(), logged_before + (c.logged ? 1 : 0));
    if (c.logged) {
      EXPECT_EQ(messages.back().rfind("texts_method\t", 0), 0u) << messages.back();
    }
  }
}

}  // namespace
}  // namespace gallery
