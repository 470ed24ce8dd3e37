#include "storage/id_list.h"

#include <charconv>

namespace gallery {

namespace {

std::string_view trim_blanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

void append_ids(const IdList& ids, std::string* out) {
  char buffer[24];
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out->push_back(',');
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), ids[i]);
    out->append(buffer, result.ptr);
  }
}

}  // namespace

bool parse_id(std::string_view text, int64_t* id) {
  text = trim_blanks(text);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  int64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  *id = value;
  return true;
}

IdList parse_id_list(std::string_view text) {
  IdList ids;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    int64_t id = 0;
    if (parse_id(text.substr(start, comma - start), &id)) ids.push_back(id);
    start = comma + 1;
  }
  return ids;
}

std::string join_ids(const IdList& ids) {
  std::string out;
  append_ids(ids, &out);
  return out;
}

std::string id_list_json(const IdList& ids) {
  std::string out = "[";
  append_ids(ids, &out);
  out.push_back(']');
  return out;
}

}  // namespace gallery
