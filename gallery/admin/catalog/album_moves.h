// Moving albums, each with everything below it, under another album or to
// the top level, by rewriting the uppercats (and parents) of every album
// concerned in one store; and the album move page's form.
#pragma once

#include <string>

#include "admin/admin_post.h"

namespace gallery {

// A move that would be refused as a whole.
constexpr int kMoveRefused = -1;

// Places the albums of `selection` (comma list of ids) under album
// `parent_id` ("0": the top level). The parent itself among the selection
// is passed over. Returns the number of items of the selection when at
// least one album got a new place, 0 when none did, or kMoveRefused
// (storing nothing) when the parent names no album or lies below one of
// the selected albums, which would make the tree circular.
int move_albums(const std::string& selection, const std::string& parent_id);

// page=cat_move: moves the ticked albums (selection=) under parent= and
// shows the move page again with the number moved or the refusal.
bool post_album_move(AdminPost* post, PageReply* reply);

}  // namespace gallery
