// The batch methods of the web service "/ws.php": the actions of the batch
// manager's action form (POST) and its slider values (GET). Every reply is
// "text/plain; charset=utf-8".
#pragma once

#include <string>

#include "base/page_request.h"

namespace gallery {

// Runs the POST method `method` when it is one of "batch.delete",
// "batch.associate", "batch.move", "batch.dissociate", "batch.add_tags",
// "batch.del_tags", "batch.author", "batch.title" and "batch.add_to_caddie",
// and answers it ("ok"; "fail" for a delete that failed, and for an
// associate or a move to an album that does not exist or an associate of a
// photo that does not exist, which write nothing); false for any
// other method, the reply untouched. An empty photos= list changes nothing
// and answers "ok".
bool answer_batch_ws_post(const std::string& method, const PageRequest& request, PageReply* reply);

// GET method=batch.slider: the slider reply for the batch manager's state.
void answer_batch_slider(const PageRequest& request, PageReply* reply);

// The POST methods one by one, as the web service's method table takes them.
void ws_batch_delete(const PageRequest& request, PageReply* reply);
void ws_batch_associate(const PageRequest& request, PageReply* reply);
void ws_batch_move(const PageRequest& request, PageReply* reply);
void ws_batch_dissociate(const PageRequest& request, PageReply* reply);
void ws_batch_add_tags(const PageRequest& request, PageReply* reply);
void ws_batch_del_tags(const PageRequest& request, PageReply* reply);
void ws_batch_author(const PageRequest& request, PageReply* reply);
void ws_batch_title(const PageRequest& request, PageReply* reply);
void ws_batch_add_to_caddie(const PageRequest& request, PageReply* reply);

}  // namespace gallery
