// Helpers that several administration handlers share: indexed form fields,
// deleting the stored files of images, turning a tag field into tag ids, and
// removing media folders that have become empty.
#pragma once

#include <string>
#include <vector>

namespace gallery {

// The value of the field `name` + "-" + index ("name-12"); "" when missing.
std::string query_param_indexed(std::string* out, std::string text, std::string name,
                                std::string index);

// Deletes the stored files of images: for each stored path ("/_upload/...")
// the media file, its display thumbnail and its small thumbnail; for each
// cover path ("/_data/..._coi.png") the cover. In the private gallery the
// ".krf" files. Paths that leave the media trees are passed over, as is
// every file that cannot be deleted. Then removes empty media folders.
// Returns 0.
int delete_media_files(std::vector<std::string> stored_paths, std::vector<std::string> cover_paths);

// The tag ids of a tag field, joined with ",": items holding "~~" are the
// ids of existing tags ("~~4~~"), any other item is a tag name, found
// without regard to case or created. SQLITE_OK, or the first failure of a
// tag's creation (the ids of the others are still in *out): callers that
// must add the tags whole run it inside their own transaction.
int tag_names_to_ids(std::string text, std::string* out);

// Removes the empty folders below the shown gallery's _upload and _data
// trees (a folder that only held an empty folder goes on a later call).
void remove_empty_media_folders();

}  // namespace gallery
