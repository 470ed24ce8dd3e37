#include "storage/sha3_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace gallery {
namespace {

// An in-memory connection with the SHA-3 functions.
class Sha3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    ASSERT_EQ(sqlite3_shathree_init(db_, nullptr, nullptr), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db_); }

  // The first column of the first row as text, "NULL", or "error: <message>".
  std::string eval(const std::string& expr) {
    sqlite3_stmt* stmt = nullptr;
    std::string sql = "select " + expr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return std::string("error: ") + sqlite3_errmsg(db_);
    }
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(stmt, 0);
      out = t == nullptr ? "NULL" : reinterpret_cast<const char*>(t);
    } else {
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
       "0C63A75B845E4F7D01107D852E4C2485C51A50AAAA94FC61995E71BBEE983A2AC3713831264ADB47FB6BD1E058D5F004"},
      {"hex(sha3('abc', 384))",
       "EC01498288516FC926459F58E2C6AD8DF9B473CB0FC08C2596DA7CF0E49BE4B298D88CEA927AC7F539F1EDF228376D25"},
      {"hex(sha3('', 512))",
       "A69F73CCA23A9AC5C8B567DC185A756E97C982164FE25859E0D1DCC1475C80A615B2123AF1F5F94C11E3E9402C3AC558F500199D95B6D3E301758586281DCD26"},
      {"hex(sha3('abc', 512))",
       "B751850B1A57168A5693CD924B6B096E08F621827444F70D884F5D0240D2712E10E116E9192AF3C91A7EC57647E3934057340B4CF408D5A56592F8274EEC53F0"},
      // A blob is hashed as its bytes, an empty blob as no bytes.
      {"hex(sha3(x'616263'))", "3A985DA74FE225B2045C172D6BD390BD855F086E3E9D525B46BFE24511431532"},
      {"hex(sha3(x''))", "A7FFC6F8BF1ED76651C14756A061D662F580FF4DE43B49FA82D80A4B80F8434A"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.hex) << c.expr;
}

TEST_F(Sha3Test, NumbersHashAsTheirTextAndNullGivesNull) {
  EXPECT_EQ(eval("sha3(123) = sha3('123')"), "1");
  EXPECT_EQ(eval("sha3(-1.5) = sha3('-1.5')"), "1");
  EXPECT_EQ(eval("sha3('héllo') = sha3(x'68c3a96c6c6f')"), "1");
  EXPECT_EQ(eval("sha3(NULL)"), "NULL");
  EXPECT_EQ(eval("typeof(sha3('a'))"), "blob");
}

TEST_F(Sha3Test, OtherSizesAreErrors) {
  const std::string error = "error: SHA3 size should be one of: 224 256 384 512";
  EXPECT_EQ(eval("sha3('abc', 128)"), error);
  EXPECT_EQ(eval("sha3('abc', -256)"), error);
  EXPECT_EQ(eval("sha3('abc', NULL)"), error);
  EXPECT_EQ(eval("sha3_query('select 1', 1024)"), error);
}

// The expected digests are SHA3 of the encoding described in the header,
// built by hand in another language.
TEST_F(Sha3Test, QueryDigestFollowsTheDocumentedEncoding) {
  EXPECT_EQ(eval("hex(sha3_query('select 1, ''ab'', NULL, x''00'', 1.5'))"),
            "961359C565E18261BBAD0CA7474A3B494844E1B10CA5DBD8A394F0CAEE56E22F");
  EXPECT_EQ(eval("hex(sha3_query('select -1; select ''x'' union all select ''y'';', 384))"),
            "BF0FA4F3FD3C3238F1615745AF6BCFC3CBCB98AE3D155EC67DC32FD4F6539638E066457554993BF9BD0AB683D9D285F7");
  // A statement without rows still counts, with its column count.
  EXPECT_EQ(eval("hex(sha3_query('select 1 where 0'))"),
            "7BE74C55919C19CF279CB496133035F1243377624D634A4F154380630594D86F");
}

TEST_F(Sha3Test, QueryDigestSeparatesResultShapes) {
  ASSERT_EQ(sqlite3_exec(db_, "create table t(a); insert into t values (1), (2);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  std::string both = eval("hex(sha3_query('select a from t order by a'))");
  EXPECT_EQ(both, eval("hex(sha3_query('  select a from t order by a ; -- end'))"));
  EXPECT_NE(both, eval("hex(sha3_query('select a from t order by a desc'))"));
  EXPECT_NE(eval("hex(sha3_query('select ''12'''))"), eval("hex(sha3_query('select 12'))"));
  EXPECT_NE(eval("hex(sha3_query('select ''1'', ''2'''))"),
            eval("hex(sha3_query('select ''12'''))"));
  EXPECT_NE(eval("hex(sha3_query('select 1; select 2'))"),
            eval("hex(sha3_query('select 1, 2'))"));
  EXPECT_EQ(eval("sha3_query(NULL)"), "NULL");
}

TEST_F(Sha3Test, QueryRunsOnlyReadOnlyStatements) {
  ASSERT_EQ(sqlite3_exec(db_, "create table t(a)", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(eval("sha3_query('insert into t values (1)')"),
            "error: sha3_query: statement is not read-only");
  EXPECT_EQ(eval("sha3_query('select 1; delete from t')"),
            "error: sha3_query: statement is not read-only");
  EXPECT_EQ(eval("count(*) from t"), "0");
  EXPECT_EQ(eval("sha3_query('select from')").rfind("error: ", 0), 0u);
}

}  // namespace
}  // namespace gallery
