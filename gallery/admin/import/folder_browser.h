// The folder browser of the folder import: a browser page cannot reveal
// local paths, so the page walks the local folders through this reply, one
// level at a time.
#pragma once

#include <string>
#include <vector>

#include "base/page_request.h"

namespace gallery {

// One level of the browser: the folder, its parent ("" at "/") and the
// folders directly in it.
struct FolderLevel {
  std::string path;                  // absolute, without "." or ".." parts
  std::string parent;                // "" for "/"
  std::vector<std::string> folders;  // names, sorted
  int media_files = 0;               // media files directly in the folder
};

// Reads the level of `path` ("" for the user's home folder: $HOME, else the
// account's). Only real folders are listed: symbolic links, files, hidden
// names (beginning with ".") and names that are not valid UTF-8 are left
// out; hidden media files are not counted. Returns false (and *level untouched) when `path` is
// not absolute or not a folder that can be read.
bool read_folder_level(const std::string& path, FolderLevel* level);

// The JSON reply of one level: {"stat": "ok", "path", "parent", "media",
// "folders": [names]}, or {"stat": "error", "path"} when it cannot be read.
void folder_browser_reply(const std::string& path, PageReply* reply);

}  // namespace gallery
