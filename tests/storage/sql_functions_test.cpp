/*
 * Checks a pack of scalar and aggregate SQL functions on an in-memory connection. The fixture
 * registers the pack, and eval runs one expression and returns its type and value, or the error
 * message, as a string. Most tests are tables of expressions and expected strings run through that
 * one path, so the type of a result is checked along with its value. The aggregate tests first
 * fill a table of small named groups, then compute over each of them and over a long generated
 * series.
 */
#include "storage/sql_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace gallery {
namespace {

// An in-memory connection carrying the function pack.
class SqlFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // Registration reports success as 0. It belongs to the connection, so every test starts with a
    // fresh one.
    ASSERT_EQ(register_sql_function_pack(db_), 0);
  }
  void TearDown() override { sqlite3_close(db_); }

  // ASSERT needs a function returning void. A failure leaves exec only, and the calling test
  // carries on.
  void exec(const char* sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }

  // "type:value" of the first column of the first row, or "error:message".
  std::string eval(const std::string& expr) {
    sqlite3_stmt* stmt = nullptr;
    std::string sql = "select " + expr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return std::string("error:") + sqlite3_errmsg(db_);
    }
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      // Indexed by SQLite's type codes, which run from 1 for integer to 5 for null; slot 0 is a
      // filler.
      static const char* kTypes[] = {"", "integer", "real", "text", "blob", "null"};
      // The type is read before the text, because sqlite3_column_text may convert the value and
      // the type is then no longer defined.
      int type = sqlite3_column_type(stmt, 0);
      const unsigned char* t = sqlite3_column_text(stmt, 0);
      // SQLite prints reals with 15 significant digits here, so the expected values are rounded to
      // that. Integer 1 and real 1.0 stay distinct through the type prefix.
      out =
          std::string(kTypes[type]) + ":" + (t == nullptr ? "" : reinterpret_cast<const char*>(t));
    } else {
      out = std::string("error:") + sqlite3_errmsg(db_);
    }
    sqlite3_finalize(stmt);
    return out;
  }

  sqlite3* db_ = nullptr;
};

struct Case {
  const char* expr;
  const char* want;
};

TEST_F(SqlFunctionsTest, MathematicsOnKnownValues) {
  // floor and ceil give integers even for real or text input, while sign and square keep the kind
  // of their argument: sign(0) is an integer and sign(0.0) a real. Text without a number counts as
  // 0.0. The poles of cot and coth at 0 give infinity and not an error.
  const Case cases[] = {
      {"floor(-1.5)", "integer:-2"},
      {"floor(7)", "integer:7"},
      {"floor(2.5)", "integer:2"},
      {"floor('3.7')", "integer:3"},
      {"floor(NULL)", "null:"},
      {"ceil(1.2)", "integer:2"},
      {"ceiling(-1.2)", "integer:-1"},
      {"ceil(5)", "integer:5"},
      {"sign(-3)", "integer:-1"},
      {"sign(0)", "integer:0"},
      {"sign(0.0)", "real:0.0"},
      {"sign(2.5)", "real:1.0"},
      {"sign('abc')", "real:0.0"},
      {"square(3)", "integer:9"},
      {"square(1.5)", "real:2.25"},
      {"pi()", "real:3.14159265358979"},
      {"degrees(pi())", "real:180.0"},
      {"radians(180)", "real:3.14159265358979"},
      {"sqrt(16)", "real:4.0"},
      {"power(2, 10)", "real:1024.0"},
      {"power(-8, 0.5)", "null:"},  // NaN gives NULL
      {"log(exp(2))", "real:2.0"},  // natural, not the engine's base 10
      {"ln(1)", "real:0.0"},
      {"log10(1000)", "real:3.0"},
      {"exp(0)", "real:1.0"},
      {"acos(1)", "real:0.0"},
      {"asin(0)", "real:0.0"},
      {"atan(0)", "real:0.0"},
      {"atan2(1, 1) * 4", "real:3.14159265358979"},
      {"atn2(0, -1)", "real:3.14159265358979"},
      {"acosh(1)", "real:0.0"},
      {"asinh(0)", "real:0.0"},
      {"atanh(0)", "real:0.0"},
      {"cos(0)", "real:1.0"},
      {"sin(0)", "real:0.0"},
      {"tan(0)", "real:0.0"},
      {"cot(pi() / 4)", "real:1.0"},
      {"cot(0)", "real:Inf"},
      {"cosh(0)", "real:1.0"},
      {"sinh(0)", "real:0.0"},
      {"tanh(0)", "real:0.0"},
      {"coth(0)", "real:Inf"},
      {"round(coth(1), 6)", "real:1.313035"},
      {"acos(NULL)", "null:"},
      {"power(NULL, 2)", "null:"},
      {"atan2(1, NULL)", "null:"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(SqlFunctionsTest, LibraryDomainErrorsBecomeSqlErrors) {
  // The expected messages come from strerror, so the test does not fix the platform's wording.
  // Both strings must outlive the table below, which keeps bare pointers into them.
  const std::string domain = std::string("error:") + std::strerror(EDOM);
  const std::string range = std::string("error:") + std::strerror(ERANGE);
  // Arguments outside the domain, such as acos(2), report EDOM. Overflow as in exp(1000) and the
  // pole log(0) report ERANGE. power behaves differently: the neighbouring tests expect NULL for
  // power(-8, 0.5) and infinity for power(10, 400).
  const Case cases[] = {
      {"acos(2)", domain.c_str()},   {"sqrt(-1)", domain.c_str()}, {"log(-1)", domain.c_str()},
      {"acosh(0)", domain.c_str()},  {"log(0)", range.c_str()},    {"exp(1000)", range.c_str()},
      {"cosh(1000)", range.c_str()},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

// The 64-bit edges, where a literal port would be undefined.
TEST_F(SqlFunctionsTest, NumbersAtTheLimits) {
  // The largest integer is 2^63 - 1; its square is 2^126 - 2^64 + 1, which leaves 1 modulo 2^64,
  // and the square of 2^32 leaves 0. floor and ceil return an integer only if the result fits:
  // 9.0e18 lies below 2^63 (about 9.22e18) and 9.3e18 above, while -2^63 is exactly the lowest
  // integer and still fits.
  const Case cases[] = {
      {"square(9223372036854775807)", "integer:1"},  // wraps modulo 2^64
      {"square(-9223372036854775808)", "integer:0"},
      {"square(4294967296)", "integer:0"},
      {"square(1e200)", "real:Inf"},
      {"floor(9.0e18)", "integer:9000000000000000000"},
      {"floor(9.3e18)", "real:9.3e+18"},  // beyond the 64-bit range it stays a real
      {"ceil(-9.3e18)", "real:-9.3e+18"},
      {"floor(-9223372036854775808.0)", "integer:-9223372036854775808"},
      {"floor(1e308 * 10)", "real:Inf"},
      {"ceil(-1e308 * 10)", "real:-Inf"},
      {"sign(-1e308 * 10)", "real:-1.0"},
      {"degrees(1e308)", "real:Inf"},
      {"power(10, 400)", "real:Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(SqlFunctionsTest, TextFunctionsCountUtf8Characters) {
  // Positions start at 1 and count characters, so the first l of 'héllo' is at 3 although it is
  // the fourth byte. A start below 1 searches from the beginning, and a start past the end finds
  // nothing. padc puts the odd blank on the right: 'ab' in width 5 gets one before and two after.
  // proper starts a word after a blank or tab but not after a hyphen. difference counts equal
  // places of two codes: "?000" and "X200" agree in the last two, giving 2.
  const Case cases[] = {
      {"charindex('a', 'banana')", "integer:2"},
      {"charindex('a', 'banana', 3)", "integer:4"},
      {"charindex('a', 'banana', -5)", "integer:2"},
      {"charindex('a', 'banana', 9223372036854775807)", "integer:0"},
      {"charindex('', 'x')", "integer:0"},
      {"charindex('xyz', 'xy')", "integer:0"},
      {"charindex('l', 'héllo')", "integer:3"},
      {"charindex('lo', 'héllo', 4)", "integer:4"},
      {"charindex(NULL, 'x')", "null:"},
      {"leftstr('héllo', 2)", "text:hé"},
      {"leftstr('abc', 0)", "text:"},
      {"leftstr('abc', -9223372036854775808)", "text:"},
      {"leftstr('abc', 9223372036854775807)", "text:abc"},
      {"rightstr('héllo', 10)", "text:héllo"},
      {"rightstr('héllo', 4)", "text:éllo"},
      {"rightstr('abc', -1)", "text:"},
      {"rightstr(NULL, 1)", "null:"},
      {"reverse('añb')", "text:bña"},
      {"reverse('')", "text:"},
      {"proper('hello wORLD\tfoo-bar 1x')", "text:Hello World\tFoo-bar 1x"},
      {"padl('ab', 4)", "text:  ab"},
      {"padr('ab', 4)", "text:ab  "},
      {"padc('ab', 5)", "text: ab  "},
      {"padl('abcdef', 3)", "text:abcdef"},
      {"padl('é', 2)", "text: é"},
      {"padl('ab', NULL)", "text:ab"},
      {"padl(NULL, 3)", "null:"},
      {"replicate('ab', 3)", "text:ababab"},
      {"replicate('ab', 0)", "text:"},
      {"replicate('', 9223372036854775807)", "text:"},
      {"replicate(NULL, 2)", "null:"},
      {"strfilter('abcabc', 'ca')", "text:acac"},
      {"strfilter('héllo', 'lé')", "text:éll"},
      {"difference('Robert', 'Rupert')", "integer:4"},
      {"difference('Robert', 'Rob')", "integer:3"},
      {"difference('a', 'b')", "integer:2"},
      {"difference('123', '!!')", "integer:4"},  // both "?000"
      {"difference('é', 'x')", "integer:2"},     // "?000" and "X200"
      {"difference(NULL, 'a')", "null:"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

// Malformed UTF-8 reads as U+FFFD; nothing reads past the text.
TEST_F(SqlFunctionsTest, MalformedUtf8IsReplacementCharacters) {
  // Replacement applies to comparing and counting, not to output: x'ff' is found in x'61fe62'
  // because both bad bytes read as U+FFFD, yet reverse and leftstr return the original bytes, FF
  // and E282, and not EFBFBD.
  const Case cases[] = {
      {"charindex(x'ff', x'61fe62')", "integer:2"},        // two bad lead bytes compare equal
      {"charindex(x'efbfbd', x'61c062')", "integer:2"},    // U+FFFD matches a truncated form
      {"charindex(x'efbfbd', x'61c0af62')", "integer:2"},  // overlong "/"
      {"charindex(x'efbfbd', x'eda080')", "integer:1"},    // surrogate
      {"charindex(x'efbfbd', x'efbfbe')", "integer:1"},    // U+FFFE
      {"charindex('/', x'61c0af62')", "integer:0"},
      {"hex(reverse(x'61ff62'))", "text:62FF61"},
      {"hex(leftstr(x'e282', 1))", "text:E282"},  // a truncated character is one
      {"length(rightstr(x'808061', 1))", "integer:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(SqlFunctionsTest, CountsAreCheckedBeforeAllocating) {
  // A negative count is a domain error, a huge one a size error. For 'abc' the count
  // 6148914691236517206 times 3 bytes is 2^64 + 2, which would wrap to 2 in 64 bits and slip past
  // a limit applied to the product.
  const Case cases[] = {
      {"replicate('ab', -1)", "error:domain error"},
      {"padl('a', -1)", "error:domain error"},
      {"padc('a', -1)", "error:domain error"},
      {"replicate('ab', 9223372036854775807)", "error:string or blob too big"},
      {"replicate('abc', 6148914691236517206)", "error:string or blob too big"},
      {"padl('a', 9223372036854775807)", "error:string or blob too big"},
      {"padr('a', 9223372036854775807)", "error:string or blob too big"},
      {"padc('a', 9223372036854775807)", "error:string or blob too big"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
  // The connection's own limit (it also bounds the statement text).
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, 100);
  // The limit is inclusive: 50 copies of two bytes make exactly 100 and pass, 51 make 102 and
  // fail. The same holds for a padded width of 100 against 101.
  EXPECT_EQ(eval("length(replicate('ab', 50))"), "integer:100");
  EXPECT_EQ(eval("replicate('ab', 51)"), "error:string or blob too big");
  EXPECT_EQ(eval("length(padr('ab', 100))"), "integer:100");
  EXPECT_EQ(eval("padr('ab', 101)"), "error:string or blob too big");
}

TEST_F(SqlFunctionsTest, LastRowsAffectedCountsTheLastChange) {
  // Each eval is itself a select, and selects leave the change count alone, so the number still
  // refers to the insert and later to the update. That update touches the rows holding 2 and 3.
  exec("create table t(a); insert into t values (1), (2), (3);");
  EXPECT_EQ(eval("last_rows_affected()"), "integer:3");
  exec("update t set a = a + 1 where a > 1");
  EXPECT_EQ(eval("last_rows_affected()"), "integer:2");
}

// Groups of known values: a NULL in the table is skipped by every aggregate.
TEST_F(SqlFunctionsTest, AggregatesOverKnownGroups) {
  // Column v has no declared type, so values keep the type they are written with and '3' stays
  // text.
  exec(
      "create table t(g, v);"
      "insert into t values ('tie', 1), ('tie', 2), ('tie', 2), ('tie', 3), ('tie', 3),"
      " ('one', 1), ('one', 2), ('one', 2), ('one', null),"
      " ('pair', 2), ('pair', 4),"
      " ('single', 5),"
      " ('reals', 1.0), ('reals', 2.0),"
      " ('ints', 7), ('ints', 5),"
      " ('four', 4), ('four', 2), ('four', 3), ('four', 1),"
      " ('nulls', null),"
      " ('text', '3'), ('text', 2.7), ('text', 2),"
      " ('huge', 9223372036854775807), ('huge', 9223372036854775806);");
  // stdev and variance divide by n - 1: for 'tie' the mean is 2.2, the squared distances add up to
  // 2.8, and 2.8 / 4 = 0.7. A single value therefore gives NULL. mode is NULL when several values
  // share the highest count. For the median and quartiles, n times the fraction picks the place:
  // 'tie' has 5 values, 1.25 means the 2nd and 3.75 the 4th. If the product is whole, as with 4
  // values, that value and the next are averaged into a real: 1.5, 2.5 and 3.5.
  struct AggCase {
    const char* group;
    const char* stdev;
    const char* variance;
    const char* mode;
    const char* median;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"tie", "real:0.836660026534076", "real:0.7", "null:", "integer:2", "integer:2", "integer:3"},
      {"one", "real:0.577350269189626", "real:0.333333333333333", "integer:2", "integer:2",
       "integer:1", "integer:2"},
      {"pair", "real:1.4142135623731", "real:2.0", "null:", "real:3.0", "integer:2", "integer:4"},
      {"single", "null:", "null:", "integer:5", "integer:5", "integer:5", "integer:5"},
      {"reals", "real:0.707106781186548", "real:0.5", "null:", "real:1.5", "real:1.0", "real:2.0"},
      {"ints", "real:1.4142135623731", "real:2.0", "null:", "real:6.0", "integer:5", "integer:7"},
      {"four", "real:1.29099444873581", "real:1.66666666666667", "null:", "real:2.5", "real:1.5",
       "real:3.5"},
      {"nulls", "null:", "null:", "null:", "null:", "null:", "null:"},
      // The first value makes the group integer; 2.7 then reads as 2 (the
      // spread aggregates read every value as a double).
      {"text", "real:0.513160143944688", "real:0.263333333333333", "integer:2", "integer:2",
       "integer:2", "integer:3"},
      // Full 64-bit width: the mean of the two does not overflow.
      {"huge", "real:0.0", "real:0.0", "null:", "real:9.22337203685478e+18",
       "integer:9223372036854775806", "integer:9223372036854775807"},
  };
  // The appended from clause restricts the table to one group, so each call sees that group's
  // values alone.
  for (const AggCase& c : cases) {
    std::string where = std::string(" from t where g = '") + c.group + "'";
    EXPECT_EQ(eval("stdev(v)" + where), c.stdev) << c.group;
    EXPECT_EQ(eval("variance(v)" + where), c.variance) << c.group;
    EXPECT_EQ(eval("mode(v)" + where), c.mode) << c.group;
    EXPECT_EQ(eval("median(v)" + where), c.median) << c.group;
    EXPECT_EQ(eval("lower_quartile(v)" + where), c.lower) << c.group;
    EXPECT_EQ(eval("upper_quartile(v)" + where), c.upper) << c.group;
  }
  // An empty set gives NULL from every aggregate.
  for (const char* agg :
       {"stdev", "variance", "mode", "median", "lower_quartile", "upper_quartile"}) {
    // Without any row the aggregate is finished without having received a value. The 'nulls' group
    // above is the other case, where a row arrives but its value is NULL.
    EXPECT_EQ(eval(std::string(agg) + "(v) from t where 0"), "null:") << agg;
  }
  // Per group in one statement: each group has its own state.
  sqlite3_stmt* stmt = nullptr;
  // Three groups of different kinds in one pass: state carried over from 'ints' would change the
  // results of 'reals' and 'single'.
  ASSERT_EQ(sqlite3_prepare_v2(db_,
                               "select g, median(v) from t where g in ('ints', 'single', 'reals')"
                               " group by g order by g",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  std::string got;
  // The order by fixes the sequence of the groups, and each of them has a median, so neither text
  // is null.
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    got += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    got += "=";
    got += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    got += ";";
  }
  sqlite3_finalize(stmt);
  // A median averaged from two values is a real, 6.0, while a single middle value keeps its
  // integer type, 5.
  EXPECT_EQ(got, "ints=6.0;reals=1.5;single=5;");
}

// Sorted input is the usual case; it must neither degrade nor recurse.
TEST_F(SqlFunctionsTest, AggregatesOverALargeSortedGroup) {
  // Generates 1 to 200000 in ascending order as a subquery, so no table has to be filled.
  const char* series =
      " from (with recursive s(x) as (select 1 union all select x + 1 from s where x < 200000)"
      " select x from s)";
  // The count is even, so the median averages the 100000th and 100001st values; the upper quartile
  // likewise averages the 150000th and 150001st.
  EXPECT_EQ(eval(std::string("median(x)") + series), "real:100000.5");
  EXPECT_EQ(eval(std::string("upper_quartile(x)") + series), "real:150000.5");
  // min with two arguments is the scalar function: 1 to 6 occur once and 7 occurs 199994 times.
  EXPECT_EQ(eval(std::string("mode(min(x, 7))") + series), "integer:7");
  // 200000 is 7 * 28571 + 3, so the remainders 1, 2 and 3 occur once more often than the others,
  // and the tie gives NULL.
  EXPECT_EQ(eval(std::string("mode(x % 7)") + series), "null:");  // 1, 2, 3 tie
}

}  // namespace
}  // namespace gallery
