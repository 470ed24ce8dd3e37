// Ids and id lists as the data-access objects accept them. Callers pass ids
// as texts (taken from requests or from stored rows); they are parsed here
// into integers once, so that only integers ever reach a statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gallery {

using IdList = std::vector<int64_t>;

// Parses one id: decimal digits only, with blanks or tabs around them, and
// within the 64-bit range. Returns false (leaving *id alone) for anything
// else, including "", signs and "12abc".
bool parse_id(std::string_view text, int64_t* id);

// Splits a comma list and keeps, in order and with repeats, every element
// that parse_id accepts: "1, 2,x,3" gives {1, 2, 3}. "" gives {}.
IdList parse_id_list(std::string_view text);

// One plain decimal id, digits only, at most INT64_MAX: not "", not a list,
// no sign and no blanks.
bool is_single_id(std::string_view text);

// Whether `id` is one item of the comma list `list` ("3" is in "1,3", not
// in "13").
bool id_in_list(const std::string& id, const std::string& list);

// "1,2,3": the stored form of a list (album paths, history tag lists).
std::string join_ids(const IdList& ids);

// Id texts as a listing passes them on, joined with ",": "4,7,9". An empty
// text at the front adds no comma (the list stays "" until an id comes).
std::string join_id_texts(const std::vector<std::string>& ids);

// The same for the texts at positions [first, first + count) of the list:
// only those of them that are in the list.
std::string join_id_texts(const std::vector<std::string>& ids, int64_t first, int64_t count);

// "[1,2,3]": the form a statement takes for "in (select value from
// json_each(?))", so that a list of any length is one bound value.
std::string id_list_json(const IdList& ids);

}  // namespace gallery
