// The read-only check that every database class of the storage layer
// passes: each of its methods called on a connection opened read-only.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace gallery_test {

// Runs every call (a record with `log_name` and `call(db)`) on `db`, whose
// connection is read-only: a write (`writes(call)`) fails with
// SQLITE_READONLY, a read succeeds, and none leaves a transaction open.
// Returns the lines the refused writes log, in call order.
template <typename Db, typename Call, typename Writes>
std::vector<std::string> expect_read_only_answers(Db& db, const std::vector<Call>& calls,
                                                  Writes writes) {
  std::vector<std::string> log;
  for (const Call& m : calls) {
    if (writes(m)) {
      EXPECT_EQ(m.call(db), SQLITE_READONLY) << m.log_name;
      log.push_back(std::string(m.log_name) + "\tattempt to write a readonly database");
    } else {
      EXPECT_EQ(m.call(db), SQLITE_OK) << m.log_name;
    }
    EXPECT_EQ(sqlite3_get_autocommit(db.handle()), 1) << m.log_name;
  }
  return log;
}

}  // namespace gallery_test
