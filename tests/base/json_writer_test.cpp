/*
 * Writes JSON and reads it back with an independent parser, so that escaping and nesting are
 * judged by their meaning. Only the flat object's layout and member order are compared as text.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

namespace gallery {
namespace {

rapidjson::Document parse_json(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  // A parse error is recorded without stopping, since this function must return a document; the
  // text is shown to help find the cause.
  EXPECT_FALSE(doc.HasParseError()) << text;
  return doc;
}

TEST(JsonWriterTest, NestedDocumentReadsBack) {
  JsonWriter writer;
  writer.start_object();
  writer.member("stat", "ok");
  // This value does not fit in 32 bits, so a narrowing on the way would show.
  writer.member("count", int64_t{5000000000});
  writer.member("done", true);
  writer.key("ids");
  writer.start_array();
  writer.integer(3);
  writer.string("quote \" and \\ and \n");
  writer.null();
  writer.end_array();
  writer.end_object();
  rapidjson::Document doc = parse_json(writer.text());
  EXPECT_STREQ(doc["stat"].GetString(), "ok");
  EXPECT_EQ(doc["count"].GetInt64(), 5000000000);
  EXPECT_TRUE(doc["done"].GetBool());
  ASSERT_EQ(doc["ids"].Size(), 3u);
  EXPECT_EQ(doc["ids"][0].GetInt(), 3);
  EXPECT_STREQ(doc["ids"][1].GetString(), "quote \" and \\ and \n");
  EXPECT_TRUE(doc["ids"][2].IsNull());
}

TEST(JsonWriterTest, IllFormedTextBecomesReplacementCharacters) {
  // A stray 0xFF and a three-byte character cut after two bytes each become one U+FFFD. The
  // literals are split after \xff because a following "b" would be read as part of the hex escape.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"cut \xe6\x97", "cut \xef\xbf\xbd"},
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_utf8(c.in), c.out);
    // The text is used once as a value and once as a member name, since both must be repaired.
    std::string text = json_object({{"name", c.in}, {c.in, "key"}});
    rapidjson::Document doc = parse_json(text);
    ASSERT_TRUE(doc.IsObject()) << text;
    // The length is passed explicitly because one case contains a zero byte, where a C string
    // would end.
    EXPECT_EQ(std::string(doc["name"].GetString(), doc["name"].GetStringLength()), c.out);
    EXPECT_TRUE(doc.HasMember(
        rapidjson::Value(c.out.c_str(), static_cast<rapidjson::SizeType>(c.out.size()))));
  }
}

TEST(JsonWriterTest, FlatObjectKeepsMemberOrder) {
  EXPECT_EQ(json_object({{"stat", "ok"}, {"path", "a/b"}}),
            "{\n    \"stat\": \"ok\",\n    \"path\": \"a/b\"\n}");
}

}  // namespace
}  // namespace gallery
