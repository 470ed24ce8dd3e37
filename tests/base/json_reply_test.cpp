#include "base/json_reply.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

namespace gallery {
namespace {

// The envelope as the web service methods wrote it by hand, member by member.
std::string hand_written_ok(const std::function<void(JsonWriter*)>& write_result) {
  JsonWriter json;
  json.start_object();
  json.member("stat", "ok");
  json.key("result");
  write_result(&json);
  json.end_object();
  return json.text();
}

TEST(JsonReplyTest, OkReplyWrapsEachKindOfResult) {
  const std::function<void(JsonWriter*)> results[] = {
      [](JsonWriter* json) {
        json->start_object();
        json->member("id", 7);
        json->member("info", "caf\xC3\xA9");
        json->end_object();
      },
      [](JsonWriter* json) {
        json->start_array();
        json->string("a");
        json->end_array();
      },
      [](JsonWriter* json) { json->string("plain"); },
  };
  for (const auto& write : results) {
    const std::string reply = json_ok_reply(write);
    EXPECT_EQ(reply, hand_written_ok(write));
    rapidjson::Document doc;
    doc.Parse(reply.c_str(), reply.size());
    ASSERT_FALSE(doc.HasParseError()) << reply;
    EXPECT_STREQ(doc["stat"].GetString(), "ok");
    EXPECT_TRUE(doc.HasMember("result")) << reply;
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
  EXPECT_EQ(json_empty_list_reply("categories"),
            "{\"stat\":\"ok\",\"result\":{\"categories\":[]}}");
  EXPECT_EQ(json_empty_list_reply("tags"), "{\"stat\":\"ok\",\"result\":{\"tags\":[]}}");
}

}  // namespace
}  // namespace gallery
