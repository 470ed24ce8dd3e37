/*
 * Builds the replies' outer object, either through the JSON writer or, for an empty list, as fixed
 * text.
 */
#include "base/json_reply.h"

namespace gallery {

std::string json_ok_reply(const std::function<void(JsonWriter*)>& write_result) {
  JsonWriter json;
  json.start_object();
  json.member("stat", "ok");
  // The callback must write exactly one value after this key.
  json.key("result");
  write_result(&json);
  json.end_object();
  return json.text();
}

std::string json_stat_reply(std::string_view stat) { return json_object({{"stat", stat}}); }

std::string json_empty_list_reply(std::string_view name) {
  std::string reply = "{\"stat\":\"ok\",\"result\":{\"";
  reply.append(name);
  reply.append("\":[]}}");
  return reply;
}

}  // namespace gallery
