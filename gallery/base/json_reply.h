// The envelope of the web service's JSON replies: {"stat": "ok", "result":
// ...} for a call that worked, {"stat": <word>} for one that did not. Every
// method that answers in this form writes it here, so that the replies keep
// one shape (and one spelling) wherever they are made.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/json_writer.h"

namespace gallery {

// {"stat": "ok", "result": <value>}, pretty-printed like every JSON reply;
// `write_result` writes the one result value (object, array or plain value).
std::string json_ok_reply(const std::function<void(JsonWriter*)>& write_result);

// {"stat": <stat>} alone: the reply of a call that failed. The word is the
// caller's ("error", "err", "fail"): each method keeps the one its page
// script reads.
std::string json_stat_reply(std::string_view stat);

// {"stat":"ok","result":{"<name>":[]}} without blanks: the answer of a list
// method that has nothing to list, in the compact form it has always had.
std::string json_empty_list_reply(std::string_view name);

}  // namespace gallery
