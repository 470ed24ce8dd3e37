/*
 * Converts ids between text and 64-bit integers and writes lists back out as comma text or as a
 * JSON array. Parsing trims blanks and leaves the digits to parse_decimal, while both integer
 * writers share append_ids, so their two forms differ just in the brackets.
 */
#include "storage/id_list.h"

#include <algorithm>
#include <charconv>

#include "base/decimal.h"

namespace gallery {

namespace {

void append_ids(const IdList& ids, std::string* out) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars has room for any
  // id.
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
  return parse_decimal(text, INT64_MAX, id);
}

IdList parse_id_list(std::string_view text) {
  IdList ids;
  size_t start = 0;
  // With "7," start goes 0, 2, 3: the empty piece after the last comma is visited too, and
  // parse_id rejects it.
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

std::string join_id_texts(const std::vector<std::string>& ids) {
  return join_id_texts(ids, 0, static_cast<int64_t>(ids.size()));
}

std::string join_id_texts(const std::vector<std::string>& ids, int64_t first, int64_t count) {
  std::string joined;
  const int64_t size = static_cast<int64_t>(ids.size());
  const int64_t begin = std::clamp<int64_t>(first, 0, size);
  int64_t end = begin;
  // A negative first uses up part of count: 5 texts, first -2 and count 4 give positions 0 and 1.
  if (count > 0) {
    // first + count, kept from overflowing, then held to the list.
    end =
        first > 0 && count > size - first ? size : std::clamp<int64_t>(first + count, begin, size);
  }
  for (int64_t i = begin; i < end; ++i) {
    if (!joined.empty()) joined.push_back(',');
    joined += ids[static_cast<size_t>(i)];
  }
  return joined;
}

std::string id_list_json(const IdList& ids) {
  std::string out = "[";
  append_ids(ids, &out);
  out.push_back(']');
  return out;
}

bool is_single_id(std::string_view text) {
  int64_t id = 0;
  return parse_decimal(text, INT64_MAX, &id);
}

bool id_in_list(const std::string& id, const std::string& list) {
  return ("," + list + ",").find("," + id + ",") != std::string::npos;
}

}  // namespace gallery
