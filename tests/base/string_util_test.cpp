/*
 * Runs the string helpers through tables of inputs and compares the results with literal text.
 * Many helpers change a string in place and also return the result, so the tests check the two
 * separately, and some output strings start as "stale" to show that a call with nothing to deliver
 * still overwrites them. The tables stand alone and can be extended case by case. Two tests change
 * state outside their own variables, the thread's locale and the root folders, and set it again
 * before they end, so that later tests are not affected.
 */
#include "base/string_util.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>

#include "platform/root_folder.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

// ---- get_query_param, query_value and collect_query_values ----

struct QueryCase {
  const char* key;
  const char* query;
  // A returned offset can be passed back as the next start: for "id=1&id=2" the search from 0
  // gives 4, from 4 gives 9, and from 9 gives -1.
  int start;
  const char* value;
  int result;  // offset in "&" + query, or -1
};

// A name counts only at the start of a parameter, so "xid=4" does not answer "id=". Offsets
// include the "&" put in front: in "&id=5" the value 5 stands at index 4. A present but empty
// value gives an offset and "", while a missing one gives -1 and "", so only the result tells the
// two apart.
TEST(GetQueryParam, FindsValuesByWholeName) {
  const QueryCase cases[] = {
      {"id=", "id=5", 0, "5", 4},
      {"id=", "xid=4&id=5", 0, "5", 10},
      {"id=", "id=", 0, "", 4},
      {"id=", "", 0, "", -1},
      {"id=", "xid=4", 0, "", -1},
      {"act=", "xact=1&act=init", 0, "init", 12},
      // An inner "&" stays when another parameter follows; an inner "=" cuts.
      {"q=", "q=a&b&x=1", 0, "a&b", 3},
      {"q=", "q=a=b", 0, "a", 3},
      {"q=", "q=a=b&x=1", 0, "a", 3},
      // The last parameter's value runs to the end of the query, still cut
      // at its last "&".
      {"x=", "q=1&x=abc", 0, "abc", 7},
      {"x=", "q=1&x=a&b", 0, "a", 7},
      // The first occurrence at or after start wins.
      {"id=", "id=1&id=2", 0, "1", 4},
      {"id=", "id=1&id=2", 4, "2", 9},
      {"id=", "id=1&id=2", 9, "", -1},
      {"id=", "id=1", 100, "", -1},
      {"id=", "id=1", -1, "", -1},
      // No URL decoding.
      {"n=", "n=a%20b+c", 0, "a%20b+c", 3},
  };
  for (const QueryCase& c : cases) {
    // A search that finds nothing must empty the value, not leave the caller's old text in it.
    std::string value = "stale";
    EXPECT_EQ(get_query_param(c.key, &value, c.query, c.start), c.result)
        << c.key << " in " << c.query << " from " << c.start;
    EXPECT_EQ(value, c.value) << c.key << " in " << c.query << " from " << c.start;
    // query_value is the search from the start.
    if (c.start == 0) {
      EXPECT_EQ(query_value(c.key, c.query), c.value) << c.key << " in " << c.query;
    }
  }
}

// Empty values at the end leave no commas behind ("1", not "1,,"), but a leading empty value keeps
// its place, as ",2" shows.
TEST(CollectQueryValues, JoinsRepeatedValues) {
  const struct {
    const char* query;
    const char* joined;
  } cases[] = {
      {"tags=1&tags=2&tags=3", "1,2,3"}, {"tags=&tags=2", ",2"}, {"tags=1&tags=&tags=", "1"},
      {"a=1&tags=7&b=2&tags=8", "7,8"},  {"xtags=1", ""},        {"", ""},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(collect_query_values("tags=", &out, c.query), c.joined) << c.query;
    EXPECT_EQ(out, c.joined) << c.query;
  }
}

TEST(CollectQueryValues, StopsAtOneHundredValues) {
  std::string query;
  for (int i = 0; i < 150; ++i) query += "v=" + std::to_string(i) + "&";
  std::string out;
  collect_query_values("v=", &out, query);
  // The split keeps empty fields, so a stray comma in the joined text would raise the count above
  // 100.
  std::vector<std::string> fields;
  split_string(",", false, "", &fields, out);
  ASSERT_EQ(fields.size(), 100u);
  EXPECT_EQ(fields.front(), "0");
  EXPECT_EQ(fields.back(), "99");
}

// ---- URL decoding ----

TEST(UrlDecode, FormDecoding) {
  // A "%" that does not start a pair of hex digits is copied as it is and decoding goes on with
  // the next character: "%%41" keeps the first "%" and turns "%41" into "A", and "%2g" stays
  // whole. Decoding runs once, so "100%25" ends as "100%".
  const struct {
    const char* in;
    int html;
    const char* decoded;  // the returned copy
    // What the argument itself holds afterwards. With html set this is the decoded text with "&",
    // "<" and ">" escaped, while the returned copy stays unescaped; a caller that writes HTML must
    // not mix them up. Quotes are left alone in both.
    const char* in_place;
  } cases[] = {
      {"a+b%41%2g%", 0, "a bA%2g%", "a bA%2g%"},
      {"%3Cb%3E", 1, "<b>", "&lt;b&gt;"},
      {"%3cb%3e", 1, "<b>", "&lt;b&gt;"},
      {"%", 0, "%", "%"},
      {"%4", 0, "%4", "%4"},
      {"%%41", 0, "%A", "%A"},
      {"100%25", 0, "100%", "100%"},
      {"caf%C3%A9", 0, "caf\xC3\xA9", "caf\xC3\xA9"},
      {"a&b", 1, "a&b", "a&amp;b"},
      {"\"q\"", 1, "\"q\"", "\"q\""},
      // A value with a NUL is refused whole, never cut at the NUL.
      {"a%00b", 0, "", ""},
      {"1%00", 0, "", ""},
      {"%3C%00", 1, "", ""},
      {"%00%00", 1, "", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(url_decode_form(&text, c.html), c.decoded) << c.in;
    EXPECT_EQ(text, c.in_place) << c.in;
    EXPECT_EQ(text.find('\0'), std::string::npos) << c.in;
  }
  // A raw NUL byte refuses the value just as "%00" does. The explicit length is needed because a
  // string built from the bare literal would end before the NUL.
  std::string raw("1\0", 2);
  EXPECT_EQ(url_decode_form(&raw, 0), "");
  EXPECT_EQ(raw, "");
}

// Here "+" is an ordinary character, and the returned text and the argument end up the same since
// nothing is escaped. A value with "%00" is still refused whole.
TEST(UrlDecode, PlainDecodingKeepsPlus) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a+b%41", "a+bA"},
      {"%2g%", "%2g%"},
      {"x%00y", ""},
      {"%3C", "<"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(url_decode(&text), c.out) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// ---- split_request_url ----

TEST(SplitRequestUrl, SplitsHostPathQuery) {
  const struct {
    const char* url;
    const char* host;
    const char* path;
    const char* query;
  } cases[] = {
      {"http://h/admin.html?page=x", "h", "/admin.html", "page=x"},
      {"http://public.localhost:47800/index.html", "public.localhost:47800", "/index.html", ""},
      {"c.html?act=init", "", "c.html", "act=init"},
      {"http://h", "", "h", ""},
      {"http://h/a?b?c", "h", "/a", "b?c"},
      {"http://h/p?x=http://e/", "h", "/p", "x=http://e/"},
      {"http://h/a//b", "h", "/a//b", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    // Only the query starts out stale. The host is not written when no slash remains, so a stale
    // host would fail the "c.html" case.
    std::string host, path, query = "stale";
    split_request_url(c.url, &host, &path, &query);
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
    EXPECT_EQ(query, c.query) << c.url;
  }
}

// A caller that reuses its host string has to clear it first, or a relative URL leaves the
// previous host in place.
TEST(SplitRequestUrl, HostStaysWhenNoSlashRemains) {
  std::string host = "kept", path, query;
  split_request_url("c.html?act=init", &host, &path, &query);
  EXPECT_EQ(host, "kept");
  EXPECT_EQ(path, "c.html");
}

// ---- replace ----

struct ReplaceCase {
  const char* from;
  const char* to;
  const char* text;
  // Expected text after replace_first and, below, after replace_all, each run on a fresh copy of
  // text.
  const char* first;
  const char* all;
};

// Inserted text is not searched again. Replacing "a" with "aa" therefore ends, and "ab" to "b"
// turns "aabb" into "abb" without going on to "bb". An empty search text matches nowhere and
// changes nothing.
TEST(Replace, FirstAndAll) {
  const ReplaceCase cases[] = {
      {"{$x}", "1", "{$x}{$x}", "1{$x}", "11"},
      {"a", "aa", "aba", "aaba", "aabaa"},
      {"ab", "b", "aabb", "abb", "abb"},
      {"x", "y", "abc", "abc", "abc"},
      {"x", "", "xaxbx", "axbx", "ab"},
      {"same", "same", "same same", "same same", "same same"},
      {"", "z", "abc", "abc", "abc"},
      {"", "", "", "", ""},
      {"{$x}", "{$x}{$x}", "{$x}-", "{$x}{$x}-", "{$x}{$x}-"},
  };
  for (const ReplaceCase& c : cases) {
    std::string first = c.text;
    EXPECT_EQ(replace_first(c.from, c.to, &first), c.first) << c.from << " in " << c.text;
    EXPECT_EQ(first, c.first);
    std::string all = c.text;
    EXPECT_EQ(replace_all(c.from, c.to, &all), c.all) << c.from << " in " << c.text;
    EXPECT_EQ(all, c.all);
  }
}

// The extension must end the last path component and have a name in front of it: "/_data/.mp4" is
// all extension and stays unchanged.
TEST(Replace, FileExtensionOfTheNameOnly) {
  const struct {
    const char* path;
    const char* replaced;
  } cases[] = {
      {"/_data/clips/a-1.mp4", "/_data/clips/a-1.jpg"},
      {"/_data/trip.mp4.d/a-1.mp4", "/_data/trip.mp4.d/a-1.jpg"},  // not the folder's
      {"/_data/trip.mp4/a-1.png", "/_data/trip.mp4/a-1.png"},
      {"/_data/a-1.MP4", "/_data/a-1.MP4"},  // exact case
      {"/_data/.mp4", "/_data/.mp4"},
      {".mp4", ".mp4"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(replace_file_extension(".mp4", ".jpg", &path), c.replaced) << c.path;
    EXPECT_EQ(path, c.replaced);
  }
}

// The second "/_upload" has to survive, and an empty search text changes nothing, as in the narrow
// version.
TEST(Replace, WideFirst) {
  std::wstring text = L"/data/_upload/x/_upload";
  EXPECT_EQ(replace_first_wide(L"/_upload", L"/_data", &text), L"/data/_data/x/_upload");
  EXPECT_EQ(text, L"/data/_data/x/_upload");
  std::wstring unchanged = L"abc";
  EXPECT_EQ(replace_first_wide(L"", L"z", &unchanged), L"abc");
  EXPECT_EQ(replace_first_wide(L"b", L"b", &unchanged), L"abc");
}

// ---- trim, lower case ----

TEST(Trim, BothEndsLeftAndRight) {
  // The set lists single characters in no order; it is not a prefix or suffix to match. With "{'"
  // the left end of "{'Home'}" loses both characters, but the right end stops at once because "}"
  // is not in the set. An empty set trims nothing.
  const struct {
    const char* set;
    const char* text;
    const char* both;
    const char* left;
    const char* right;
  } cases[] = {
      {" ", "  a b  ", "a b", "a b  ", "  a b"},
      {"{'", "{'Home'}", "Home'}", "Home'}", "{'Home'}"},
      {"'}", "{'Home'}", "{'Home", "{'Home'}", "{'Home"},
      {",", "1,2,,,", "1,2", "1,2,,,", "1,2"},
      {",", ",,,", "", "", ""},
      {",", "", "", "", ""},
      {"", " a ", " a ", " a ", " a "},
      {";'\"", "'x';", "x", "x';", "'x"},
  };
  for (const auto& c : cases) {
    std::string both = c.text, left = c.text, right = c.text;
    EXPECT_EQ(trim_chars(c.set, &both), c.both) << "[" << c.set << "] " << c.text;
    EXPECT_EQ(both, c.both);
    EXPECT_EQ(trim_left_chars(c.set, &left), c.left) << "[" << c.set << "] " << c.text;
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(trim_right_chars(c.set, &right), c.right) << "[" << c.set << "] " << c.text;
    EXPECT_EQ(right, c.right);
  }
}

// "@" and "[" lie directly beside A to Z, and "`" and "{" beside a to z, so a range check that is
// off by one shows up here. The two bytes of the accented capital must pass unchanged.
TEST(ToLower, AsciiLettersOnly) {
  std::string text = "ABC xyz JPG \xC3\x89[@]`{";
  EXPECT_EQ(to_lower(&text), "abc xyz jpg \xC3\x89[@]`{");
  EXPECT_EQ(text, "abc xyz jpg \xC3\x89[@]`{");
}

TEST(EqualIgnoringCase, AsciiLettersFoldOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"SAME-ORIGIN", "same-origin", true},
      {"", "", true},
      {"Range", "Ranges", false},  // a prefix is not equal
      {"Range", "Rangf", false},
      {"[", "{", false},  // '[' and '{' lie 32 apart but are not letters
      {"@", "`", false},
      {"\xC3\x89", "\xC3\xA9", false},  // no folding beyond ASCII
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equal_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Swapping the arguments puts the shorter string on either side, so a comparison that runs
    // over the length of only one of them is caught.
    EXPECT_EQ(equal_ignoring_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

// ---- split_string ----

TEST(SplitString, Fields) {
  using V = std::vector<std::string>;
  const struct {
    // Each character is a delimiter of its own, so "-/" splits "2019-3/7" into three fields. With
    // no delimiters the result is no fields at all, not the whole text as one field.
    const char* delimiters;
    bool drop_empty;
    // Stands in for an empty field when drop_empty is false. The four commas of ",a,,b," then give
    // five fields, three of them filler, yet an empty text gives none.
    const char* filler;
    const char* text;
    V fields;
  } cases[] = {
      {",", true, "", ",a,,b,", V{"a", "b"}},
      {",", false, "x", ",a,,b,", V{"x", "a", "x", "b", "x"}},
      {",", false, "x", "", V{}},
      {",", true, "", "", V{}},
      {"", false, "x", "a,b", V{}},
      {",", false, "", "a", V{"a"}},
      {",", false, "", "a,b", V{"a", "b"}},
      {"-/", true, "", "2019-3/7", V{"2019", "3", "7"}},
      {"\n", true, "", "l1\r\n\nl2", V{"l1\r", "l2"}},
      {",", true, "", ",,,", V{}},
      {",", false, "", ",", V{"", ""}},
  };
  for (const auto& c : cases) {
    // The vector is replaced, not appended to, even when the text yields no fields.
    V out = {"stale"};
    split_string(c.delimiters, c.drop_empty, c.filler, &out, c.text);
    EXPECT_EQ(out, c.fields) << "[" << c.delimiters << "] " << c.text;
  }
}

// ---- hex_to_bytes ----

TEST(HexToBytes, LowerCasePairsOnly) {
  unsigned char out[8];
  // The fill value marks bytes that were never written. The input holds six pairs, so the last two
  // bytes must keep 0xEE, while the pairs "A1" and "g0", which are not lower-case hex, are written
  // as 0x00 and the call still returns 0.
  memset(out, 0xEE, sizeof(out));
  EXPECT_EQ(hex_to_bytes(out, sizeof(out), "00ff7a10A1g0"), 0);
  const unsigned char expected[8] = {0x00, 0xFF, 0x7A, 0x10, 0x00, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(memcmp(out, expected, sizeof(out)), 0);
}

TEST(HexToBytes, StopsAtLastPairAndAtCapacity) {
  unsigned char out[4];
  memset(out, 0xEE, sizeof(out));
  hex_to_bytes(out, sizeof(out), "123");  // odd length: the lone digit is ignored
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0xEE);

  memset(out, 0xEE, sizeof(out));
  // Five pairs are offered but the capacity is given as 2. The array is larger than that, so a
  // write past the capacity lands in out[2] and is seen.
  hex_to_bytes(out, 2, "0102030405");
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[1], 0x02);
  EXPECT_EQ(out[2], 0xEE);
  EXPECT_EQ(out[3], 0xEE);
}

// ---- escaping ----

TEST(HtmlEscape, AmpersandAndAnglesOnly) {
  // An "&" that already begins an entity is escaped again, so running this twice over a text
  // changes it twice. Quotes pass through, which makes the result unfit for a quoted attribute;
  // escape_html_attribute covers that.
  std::string text = "<a href=\"x\">&amp;'</a>";
  EXPECT_EQ(html_escape(&text), "&lt;a href=\"x\"&gt;&amp;amp;'&lt;/a&gt;");
  EXPECT_EQ(text, "&lt;a href=\"x\"&gt;&amp;amp;'&lt;/a&gt;");
}

// One input with its expected form for each place it may be written; html holds for element text
// and attributes alike.
struct EscapeCase {
  const char* in;
  const char* html;
  const char* url;
  const char* js;
};

// Values an attacker could put into a name, comment, file name or request.
TEST(ContextEscaping, HostileValues) {
  // An opening brace is escaped in the three forms, a closing one only in URLs. The script form
  // can leave "/" alone because "<" is already gone from "</script". It also escapes U+2028 and
  // U+2029, which older JavaScript treats as line ends inside a string literal.
  const EscapeCase cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
       "%3Cscript%3Ealert%281%29%3C%2Fscript%3E",
       "\\u003Cscript\\u003Ealert(1)\\u003C/script\\u003E"},
      {"\" onmouseover=\"x", "&quot; onmouseover=&quot;x", "%22%20onmouseover%3D%22x",
       "\\u0022 onmouseover=\\u0022x"},
      {"' onclick='x", "&#39; onclick=&#39;x", "%27%20onclick%3D%27x", "\\u0027 onclick=\\u0027x"},
      {"{$gallery_title}", "&#123;$gallery_title}", "%7B%24gallery_title%7D",
       "\\u007B$gallery_title}"},
      {"{'Home'|@translate}", "&#123;&#39;Home&#39;|@translate}", "%7B%27Home%27%7C%40translate%7D",
       "\\u007B\\u0027Home\\u0027|@translate}"},
      {"&amp;", "&amp;amp;", "%26amp%3B", "\\u0026amp;"},
      {"a\\'b", "a\\&#39;b", "a%5C%27b", "a\\\\\\u0027b"},
      {"l1\nl2\r", "l1\nl2\r", "l1%0Al2%0D", "l1\\u000Al2\\u000D"},
      {"x\xE2\x80\xA8y\xE2\x80\xA9z", "x\xE2\x80\xA8y\xE2\x80\xA9z", "x%E2%80%A8y%E2%80%A9z",
       "x\\u2028y\\u2029z"},
      {"a b?c=d&e#f", "a b?c=d&amp;e#f", "a%20b%3Fc%3Dd%26e%23f", "a b?c=d\\u0026e#f"},
      {"Az09-._~", "Az09-._~", "Az09-._~", "Az09-._~"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "caf%C3%A9", "caf\xC3\xA9"},
      {"", "", "", ""},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(escape_html_text(c.in), c.html) << c.in;
    EXPECT_EQ(escape_html_attribute(c.in), c.html) << c.in;
    EXPECT_EQ(escape_url_component(c.in), c.url) << c.in;
    EXPECT_EQ(escape_js_string(c.in), c.js) << c.in;
  }
}

TEST(ContextEscaping, OutputsCarryNoActiveCharacters) {
  std::string all_bytes;
  for (int b = 1; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  const std::string html = escape_html_text(all_bytes);
  const std::string js = escape_js_string(all_bytes);
  const std::string url = escape_url_component(all_bytes);
  // "&" is not in this list because HTML entities contain it; the script form is checked for it
  // separately below.
  for (char c : std::string("<>\"'{")) {
    EXPECT_EQ(html.find(c), std::string::npos) << c;
    EXPECT_EQ(js.find(c), std::string::npos) << c;
    EXPECT_EQ(url.find(c), std::string::npos) << c;
  }
  EXPECT_EQ(js.find('&'), std::string::npos);
  EXPECT_EQ(js.find('\n'), std::string::npos);
  EXPECT_EQ(js.find('\r'), std::string::npos);
  for (char c : url) {
    // The cast matters for bytes above 0x7F, which are negative where char is signed and not valid
    // arguments for isalnum.
    EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)) || strchr("-._~%", c)) << c;
  }
}

// ---- numbers and dates ----

TEST(Numbers, IntegersAndFormattedFloats) {
  std::string out = "stale";
  EXPECT_EQ(int64_to_string(&out, 0), "0");
  EXPECT_EQ(out, "0");
  // The smallest value has no positive counterpart in 64 bits, so a conversion that negates first
  // would overflow.
  EXPECT_EQ(int64_to_string(&out, INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(int64_to_string(&out, 1560729600), "1560729600");
  EXPECT_EQ(int_to_string(&out, -42), "-42");
  EXPECT_EQ(int_to_string(&out, INT32_MAX), "2147483647");
  // As a float, 12.345 lies slightly above that value and rounds up to 12.35. In contrast, 0.25
  // below is exact, and the tie goes to the even digit, giving 0.2.
  EXPECT_EQ(format_number(&out, "%.2f", 12.345f), "12.35");
  EXPECT_EQ(out, "12.35");
  EXPECT_EQ(format_number(&out, "%.1f", 0.25f), "0.2");
  EXPECT_EQ(format_number(&out, "%.2fGB", 3.0f), "3.00GB");
}

TEST(Numbers, FormatNumberFitsItsBuffer) {
  std::string out;
  // Written out in full this would take 122 characters: 31 digits, the point and 90 decimals. The
  // result is cut at 99.
  format_number(&out, "%.90f", 1e30f);
  EXPECT_EQ(out.size(), 99u);
  EXPECT_EQ(out.substr(0, 8), "10000000");
}

// A host program that switched its thread to a comma locale must still get "."
// in page numbers.
TEST(Numbers, FormatNumberIgnoresTheThreadLocale) {
  locale_t comma = static_cast<locale_t>(0);
  // Which locales are installed differs between machines, so the first that loads is used. If none
  // does the test fails, since without a comma locale it would prove nothing.
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
    comma = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (comma != static_cast<locale_t>(0)) break;
  }
  ASSERT_NE(comma, static_cast<locale_t>(0))
      << "no locale with a decimal comma (de_DE.UTF-8): run tools/bootstrap";
  const locale_t previous = uselocale(comma);
  std::string out;
  format_number(&out, "%.2f", 1.5f);
  // The old locale must be back before freelocale, as a locale still in use by a thread must not
  // be freed.
  uselocale(previous);
  freelocale(comma);
  EXPECT_EQ(out, "1.50");
}

// Times before 1970 belong to the day they fall in: -1 is the last second of 1969-12-31, where a
// division rounding toward zero would give 1970-01-01. The lower limit is exact, the first second
// of year 1; one second earlier gives an empty string.
TEST(FormatYmd, UtcDateWithinRange) {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const struct {
    int64_t t;
    const char* date;
  } cases[] = {
      {0, "1970-01-01"},
      {-1, "1969-12-31"},
      {-86400 * 365, "1969-01-01"},
      {-49680000, "1968-06-05"},
      {136999999, "1974-05-05"},
      {-62135596800, "0001-01-01"},
      {-62135596801, ""},
      {1560729600, "2019-06-17"},
      {1560729600 + 86399, "2019-06-17"},
      {951782400, "2000-02-29"},
      {INT64_MIN, ""},
      {INT64_MAX, ""},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(format_ymd(c.t, &out), c.date) << c.t;
    EXPECT_EQ(out, c.date) << c.t;
  }
  std::string out;
  // The upper limit moves with the clock: 630720000 seconds, or 7300 days, from now. The 60
  // seconds on either side allow for time passing between the reading above and these calls.
  EXPECT_NE(format_ymd(now + 630720000 - 60, &out), "");
  EXPECT_EQ(format_ymd(now + 630720000 + 60, &out), "");
}

// ---- root folder ----

TEST(RootFolder, WideAndNarrowFormsOfTheRunTree) {
  gallery_test::TempFolder folder("gallery_root_\xC3\xA9_");
  ASSERT_FALSE(folder.path().empty());
  const std::string root = folder.path();
  // Everything before the "é" is ASCII, one code point per byte.
  const size_t name_at = root.find("gallery_root_\xC3\xA9_");
  ASSERT_NE(name_at, std::string::npos);
  // "gallery_root_" has 13 characters, so this is the index of the accented letter in the narrow
  // and the wide form alike.
  const size_t accent = name_at + 13;
  // The checks that can leave the test early stand above this line, so the reset at the end is
  // always reached once the folders are set.
  platform::set_folders_for_tests(root, root);
  std::wstring wide;
  std::string narrow;
  EXPECT_EQ(root_folder_wide(&wide), wide);
  EXPECT_EQ(root_folder_ansi(&narrow), root);
  EXPECT_EQ(narrow, root);
  EXPECT_EQ(wide.substr(0, accent), std::wstring(root.data(), root.data() + accent));
  EXPECT_EQ(wide[accent], L'\u00E9');
  EXPECT_EQ(wide.size(), root.size() - 1);  // the two-byte character is one code point
  platform::set_folders_for_tests("", "");
}

}  // namespace
}  // namespace gallery
