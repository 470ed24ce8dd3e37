// The local folders the viewer shows: how a path from its URLs is read and
// checked, how it splits into folder and file name, and which files of a
// folder are listed. A listed file is one that the host serves through
// "/local_file?" (a regular media file), so every item of the viewer opens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gallery {

// The path in a viewer URL ("path=", "fname=", the add-to dialog's source):
// decoded as every local path of the site is (decode_local_path).
std::string decode_viewer_path(std::string_view raw);

// True for a path the viewer may look at: absolute, at most PATH_MAX bytes,
// valid UTF-8, and free of control characters.
bool is_viewer_path(std::string_view path);

// The folder and file name of a path: the text before its last "/" (the root
// stays "/") and the text after it. A path without "/" gives two empty texts.
void split_viewer_path(std::string_view path, std::string* folder, std::string* name);

// folder + "/" + name, with one "/" after the root.
std::string join_viewer_path(std::string_view folder, std::string_view name);

// "./local_file?" followed by the path, percent-encoded ("/" kept), which
// the host decodes once: every name opens, whatever it holds.
std::string local_file_url(std::string_view path);

// The names of the folder's media files, sorted by their bytes: regular
// files (also through a link) with a media extension whose paths pass
// is_viewer_path; folders, other files and names that are not UTF-8 are
// left out. An empty
// or missing folder gives none.
void list_viewer_folder(const std::string& folder, std::vector<std::string>* names);

}  // namespace gallery
