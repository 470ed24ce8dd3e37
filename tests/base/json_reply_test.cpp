/*
 * Checks the exact text of the JSON replies and then parses most of them to confirm that they are
 * well formed. A successful reply is built around a callback that writes the result value into the
 * envelope, while failures and empty lists have fixed forms of their own.
 */
#include "base/json_reply.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <functional>
#include <string>

namespace gallery {
namespace {

// The envelope around each kind of result value, pretty-printed as every
// JSON reply is.
TEST(JsonReplyTest, OkReplyWrapsEachKindOfResult) {
  // The callback writes one value, of whatever kind, and leaves the surrounding object to
  // json_ok_reply. The accented letter is expected as its raw UTF-8 bytes, not as an escape.
  struct Case {
    std::function<void(JsonWriter*)> write;
    const char* reply;
  };
  const Case cases[] = {
      {[](JsonWriter* json) {
         json->start_object();
         json->member("id", 7);
         json->member("info", "caf\xC3\xA9");
         json->end_object();
       },
       "{\n    \"stat\": \"ok\",\n    \"result\": {\n        \"id\": 7,\n"
       "        \"info\": \"caf\xC3\xA9\"\n    }\n}"},
      {[](JsonWriter* json) {
         json->start_array();
         json->string("a");
         json->end_array();
       },
       "{\n    \"stat\": \"ok\",\n    \"result\": [\n        \"a\"\n    ]\n}"},
      {[](JsonWriter* json) { json->string("plain"); },
       "{\n    \"stat\": \"ok\",\n    \"result\": \"plain\"\n}"},
  };
  for (const Case& c : cases) {
    const std::string reply = json_ok_reply(c.write);
    EXPECT_EQ(reply, c.reply);
    rapidjson::Document doc;
    doc.Parse(reply.c_str(), reply.size());
    ASSERT_FALSE(doc.HasParseError()) << reply;
    EXPECT_STREQ(doc["stat"].GetString(), "ok");
    EXPECT_TRUE(doc.HasMember("result")) << reply;
    // The envelope holds stat and result and nothing else.
    EXPECT_EQ(doc.MemberCount(), 2u) << reply;
  }
}

TEST(JsonReplyTest, FailureAndEmptyListForms) {
  for (const char* stat : {"error", "err", "fail"}) {
    EXPECT_EQ(json_stat_reply(stat), json_object({{"stat", stat}}));
    rapidjson::Document doc;
    const std::string reply = json_stat_reply(stat);
    doc.Parse(reply.c_str(), reply.size());
    ASSERT_FALSE(doc.HasParseError()) << reply;
    EXPECT_STREQ(doc["stat"].GetString(), stat);
  }
  // Unlike the other replies, this one is compact, with no line breaks or indentation, so the
  // comparison fixes that form too.
  EXPECT_EQ(json_empty_list_reply("categories"),
            "{\"stat\":\"ok\",\"result\":{\"categories\":[]}}");
  EXPECT_EQ(json_empty_list_reply("tags"), "{\"stat\":\"ok\",\"result\":{\"tags\":[]}}");
}

}  // namespace
}  // namespace gallery
