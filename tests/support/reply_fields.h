// Fields that tests read out of the library's replies.
#pragma once

#include <rapidjson/document.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace gallery_test {

// The (id, rank) pairs of the image-order items of a reply.
inline std::vector<std::pair<int, int>> rank_items(const std::string& html) {
  static const std::regex field(R"re(name="rank_(\d+)" value="(\d+)")re");
  std::vector<std::pair<int, int>> items;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), field);
       it != std::sregex_iterator(); ++it) {
    items.emplace_back(std::stoi((*it)[1].str()), std::stoi((*it)[2].str()));
  }
  return items;
}

// result.detail of a web-service reply; "<none>" when it has none.
inline std::string detail_of(const std::string& json) {
  rapidjson::Document doc;
  doc.Parse(json.c_str());
  if (!doc.IsObject() || !doc.HasMember("result") || !doc["result"].IsObject() ||
      !doc["result"].HasMember("detail") || !doc["result"]["detail"].IsString())
    return "<none>";
  return doc["result"]["detail"].GetString();
}

}  // namespace gallery_test
