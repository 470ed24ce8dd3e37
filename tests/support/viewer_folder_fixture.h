// A local folder of real media for the tests of the local-file viewer: the
// shared test media copied under names that a Linux folder may hold and a
// page must survive (quotes, blanks, "<", ">", "#", "%", "?", non-ASCII),
// beside entries the viewer must leave out (a text file, a folder named like
// a photo, a name that is not UTF-8, a link to the text file). The folder's
// own name holds a quote, "#" and ">". Copies are fresh files (new times), so
// the gallery does not know them yet.
#pragma once

#include <string>
#include <vector>

#include "support/test_media.h"

namespace gallery_test {

struct ViewerFolderFile {
  std::string name;  // the file name in the folder
  std::string key;   // the media item it is a copy of
};

struct ViewerFolder {
  std::string path;  // the folder, absolute
  // The files the viewer lists, in its order (by bytes).
  std::vector<ViewerFolderFile> listed;
  // Entries it must leave out.
  std::vector<std::string> left_out;

  // The listed file at position `i` (as position() gives it), by its path.
  std::string file(int i) const { return path + "/" + listed.at(static_cast<size_t>(i)).name; }
  // The position of the listed file with this name; -1 when none.
  int position(const std::string& name) const;
};

// The name of the folder made below the parent.
inline constexpr char kViewerFolderName[] = "My \"Pics\" #1 >x";

// Makes the folder below `parent` from the shared media (test_media_sources).
// Returns 0, or -1 with *error.
int write_viewer_folder(const std::string& parent, ViewerFolder* out, std::string* error);

// The path percent-encoded for a URL, "/" kept.
std::string encode_path_for_url(const std::string& path);

}  // namespace gallery_test
