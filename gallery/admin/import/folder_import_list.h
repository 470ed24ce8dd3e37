// page=folder: the folders the user picked become the list of files that
// the folder import page then imports one by one. Each folder goes to its
// album, or to a new top-level album named after the folder; files already
// in that album are left out.
#pragma once

#include <string>
#include <vector>

#include "admin/admin_post.h"
#include "storage/records.h"

namespace gallery {

// Every value of the repeated form field `key` (with its "="), each
// URL-decoded on its own, so that a value may hold any character.
std::vector<std::string> repeated_form_values(const std::string& key, const std::string& body);

// The album that `folder` was imported into before (final slashes aside):
// false when there is none, or the albums cannot be read.
bool album_of_folder(std::string folder, CategoryRecord* album);

// The album name of a folder: its last component ("/" gives "root").
std::string folder_album_name(std::string folder);

// Body: files= one folder path each, ids= at the same position its album id
// ("0", "undefined" or missing: a new album). Replies
// {"stat":"ok"|"none","in_flight":"<uploads the page keeps going at once>",
// "files":[{"cat_id","filename"}...]} and, when folders
// were refused, "skipped":[{"folder","message"}...]; {"stat":"none"} alone
// when no folder was posted. Always writes the reply.
bool post_folder_import_list(AdminPost* post, PageReply* reply);

}  // namespace gallery
