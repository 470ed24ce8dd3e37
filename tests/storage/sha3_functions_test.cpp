/*
 * Checks the SQL functions sha3 and sha3_query on an in-memory connection. The fixture registers
 * them, and eval turns an expression into one string, whether it yields a value, NULL or an error,
 * so that a plain comparison covers all three. Digests of values are compared with fixed ones,
 * while digests of whole queries are compared with those of the sqlite3 command-line shell, which
 * must be on the path and is run on the same setup script. The remaining tests compare digests
 * with each other and check which arguments and statements are refused.
 */
#include "storage/sha3_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace gallery {
namespace {

// An in-memory connection with the SHA-3 functions.
class Sha3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // The extension's entry point is called directly instead of through extension loading, so no
    // error message pointer or API table is passed.
    ASSERT_EQ(sqlite3_shathree_init(db_, nullptr, nullptr), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db_); }

  // The first column of the first row as text, "NULL", or "error: <message>".
  std::string eval(const std::string& expr) {
    // The text is read as a C string and would stop at a zero byte, so digests, which are blobs,
    // are wrapped in hex() or compared inside SQL.
    sqlite3_stmt* stmt = nullptr;
    // With only "select " put in front, an expression may bring its own from clause, as "count(*)
    // from t" does.
    std::string sql = "select " + expr;
    // A failed prepare leaves no statement to finalize, hence the early return.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return std::string("error: ") + sqlite3_errmsg(db_);
    }
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(stmt, 0);
      out = t == nullptr ? "NULL" : reinterpret_cast<const char*>(t);
    } else {
      // Errors raised by a function while it runs arrive here, at the step. The message is read
      // before finalize and any later call on the connection can replace it.
      out = std::string("error: ") + sqlite3_errmsg(db_);
    }
    sqlite3_finalize(stmt);
    return out;
  }

  sqlite3* db_ = nullptr;
};

// Digests from FIPS 202 (checked with an independent implementation).
TEST_F(Sha3Test, KnownDigestsOfEveryDigestSize) {
  struct Case {
    const char* expr;
    const char* hex;
  } cases[] = {
      {"hex(sha3(''))", "A7FFC6F8BF1ED76651C14756A061D662F580FF4DE43B49FA82D80A4B80F8434A"},
      {"hex(sha3('abc'))", "3A985DA74FE225B2045C172D6BD390BD855F086E3E9D525B46BFE24511431532"},
      {"hex(sha3('abc', 256))", "3A985DA74FE225B2045C172D6BD390BD855F086E3E9D525B46BFE24511431532"},
      {"hex(sha3('', 224))", "6B4E03423667DBB73B6E15454F0EB1ABD4597F9A1B078E3F5B5A6BC7"},
      {"hex(sha3('abc', 224))", "E642824C3F8CF24AD09234EE7D3C766FC9A3A5168D0C94AD73B46FDF"},
      {"hex(sha3('', 384))",
       "0C63A75B845E4F7D01107D852E4C2485C51A50AAAA94FC61995E71BBEE983A2AC3713831264ADB47FB6BD1E058D"
       "5F004"},
      {"hex(sha3('abc', 384))",
       "EC01498288516FC926459F58E2C6AD8DF9B473CB0FC08C2596DA7CF0E49BE4B298D88CEA927AC7F539F1EDF2283"
       "76D25"},
      {"hex(sha3('', 512))",
       "A69F73CCA23A9AC5C8B567DC185A756E97C982164FE25859E0D1DCC1475C80A615B2123AF1F5F94C11E3E9402C3"
       "AC558F500199D95B6D3E301758586281DCD26"},
      {"hex(sha3('abc', 512))",
       "B751850B1A57168A5693CD924B6B096E08F621827444F70D884F5D0240D2712E10E116E9192AF3C91A7EC57647E"
       "3934057340B4CF408D5A56592F8274EEC53F0"},
      // A blob is hashed as its bytes, an empty blob as no bytes.
      {"hex(sha3(x'616263'))", "3A985DA74FE225B2045C172D6BD390BD855F086E3E9D525B46BFE24511431532"},
      {"hex(sha3(x''))", "A7FFC6F8BF1ED76651C14756A061D662F580FF4DE43B49FA82D80A4B80F8434A"},
  };
  // Two hex digits stand for a byte, so a 224-bit digest has 56 digits and a 512-bit one 128. The
  // call without a size must agree with 256.
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.hex) << c.expr;
}

TEST_F(Sha3Test, NumbersHashAsTheirTextAndNullGivesNull) {
  EXPECT_EQ(eval("sha3(123) = sha3('123')"), "1");
  EXPECT_EQ(eval("sha3(-1.5) = sha3('-1.5')"), "1");
  // The blob holds the UTF-8 bytes of the text, where é is c3 a9.
  EXPECT_EQ(eval("sha3('héllo') = sha3(x'68c3a96c6c6f')"), "1");
  EXPECT_EQ(eval("sha3(NULL)"), "NULL");
  EXPECT_EQ(eval("typeof(sha3('a'))"), "blob");
}

TEST_F(Sha3Test, OtherSizesAreErrors) {
  const std::string error = "error: SHA3 size should be one of: 224 256 384 512";
  EXPECT_EQ(eval("sha3('abc', 128)"), error);
  EXPECT_EQ(eval("sha3('abc', -256)"), error);
  // A NULL size is an error, unlike NULL data, which gives a NULL digest.
  EXPECT_EQ(eval("sha3('abc', NULL)"), error);
  EXPECT_EQ(eval("sha3_query('select 1', 1024)"), error);
}

// The engine's own shell carries the engine's SHA-3 extension: both must give
// the same digests, for every kind of value and statement text.
std::string engine_shell_eval(const std::string& setup, const std::string& expr) {
  // A writable array, because mkstemp puts the generated name in place of the X's.
  char path[] = "/tmp/sha3-shell-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "error: no temporary file";
  const std::string script = setup + "\nselect " + expr + ";\n";
  // After a short write the shell is not started and the result stays empty.
  const bool written =
      write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
  close(fd);
  std::string out;
  if (written) {
    // Error output is merged in, so a complaint of the shell appears in the failed comparison.
    const std::string command = std::string("sqlite3 -batch :memory: < ") + path + " 2>&1";
    if (FILE* shell = popen(command.c_str(), "r")) {
      char buffer[512];
      while (fgets(buffer, sizeof buffer, shell)) out += buffer;
      // A nonzero exit status marks the output as an error, which cannot equal a digest.
      if (pclose(shell) != 0) out = "error: " + out;
    }
  }
  // Removed after pclose has waited for the shell, which reads its script from this file.
  unlink(path);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST_F(Sha3Test, QueryDigestsAreTheEnginesOwn) {
  // Covers integers, a blob with a zero byte, a real, NULL, non-ASCII text and the largest 64-bit
  // integer. The same text sets up both engines.
  const std::string setup =
      "create table t(a, b); insert into t values (1, 'x'), (-7, x'00ff'), (2.5, NULL),"
      " ('\xc3\xbc', 9223372036854775807);";
  ASSERT_EQ(sqlite3_exec(db_, setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  const char* const queries[] = {
      "hex(sha3_query('select 1, ''ab'', NULL, x''00'', 1.5'))",
      "hex(sha3_query('select -1; select ''x'' union all select ''y'';', 384))",
      "hex(sha3_query('select 1 where 0'))",
      "hex(sha3_query('  select a, b from t order by rowid ; -- end', 512))",
      "hex(sha3_query('select * from t where a > 0; select count(*) from t', 224))",
      "hex(sha3_query('select 0.1, -0.0, 1e308, ''''', 256))",
  };
  for (const char* query : queries) {
    const std::string ours = eval(query);
    // An empty result from the shell would otherwise match an empty one here.
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, engine_shell_eval(setup, query)) << query;
  }
}

TEST_F(Sha3Test, QueryDigestSeparatesResultShapes) {
  ASSERT_EQ(sqlite3_exec(db_, "create table t(a); insert into t values (1), (2);", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  std::string both = eval("hex(sha3_query('select a from t order by a'))");
  // The statement's text is part of the digest, blanks included.
  EXPECT_NE(both, eval("hex(sha3_query('  select a from t order by a'))"));
  EXPECT_NE(both, eval("hex(sha3_query('select a from t order by a desc'))"));
  // The values print alike but are of different types, text and integer.
  EXPECT_NE(eval("hex(sha3_query('select ''12'''))"), eval("hex(sha3_query('select 12'))"));
  // Two columns '1' and '2' must not run together into one column '12'; the next check does the
  // same for two statements against two columns.
  EXPECT_NE(eval("hex(sha3_query('select ''1'', ''2'''))"),
            eval("hex(sha3_query('select ''12'''))"));
  EXPECT_NE(eval("hex(sha3_query('select 1; select 2'))"), eval("hex(sha3_query('select 1, 2'))"));
  EXPECT_EQ(eval("sha3_query(NULL)"), "NULL");
}

TEST_F(Sha3Test, QueryRunsOnlyReadOnlyStatements) {
  ASSERT_EQ(sqlite3_exec(db_, "create table t(a)", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(eval("sha3_query('insert into t values (1)')"),
            "error: sha3_query: statement is not read-only");
  // The leading select is harmless, so the check has to reach every statement of the text and not
  // stop at the first.
  EXPECT_EQ(eval("sha3_query('select 1; delete from t')"),
            "error: sha3_query: statement is not read-only");
  EXPECT_EQ(eval("count(*) from t"), "0");
  // rfind with position 0 is a prefix test; the wording after "error: " is left to the engine.
  EXPECT_EQ(eval("sha3_query('select from')").rfind("error: ", 0), 0u);
}

}  // namespace
}  // namespace gallery
