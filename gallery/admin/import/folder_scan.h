// Looking into local folders for the folder import and the local-file
// viewer: the media files of one folder, the folders below it, and the space
// a folder tree takes. Walks never follow symbolic links, and only regular
// files count as files. Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/listing_query.h"

namespace gallery {

// One entry of a folder as the search returns it.
struct FolderEntry {
  std::string name;
  uint64_t size = 0;
  int64_t mtime = 0;  // last modification, seconds since 1970
  bool is_folder = false;
};

// True when the name's text from its last "." on, in lower case, is one of
// .jpg .jpeg .png .gif .bmp .mp3 .mp4; a name without "." is none.
bool is_media_file(std::string_view name);

// Appends the media files directly in `folder`, in the order the system
// gives them. Final "/" of the folder are ignored ("/" stays the root).
// Names that are not valid UTF-8, and every file of a folder whose path is
// not, are left out (here and in collect_folder_import_entries): no page,
// reply or stored path could name them.
void list_folder_media_files(std::string folder, std::vector<FolderEntry>* files);

// Appends every folder below `folder`, depth first, each before the folders
// inside it.
void list_subfolders_recursive(std::string folder, std::vector<std::string>* folders);

// Appends one entry {album id, "", folder + "/" + name, ""} per media file
// directly in `folder` (final "/" ignored).
void collect_folder_import_entries(const std::string& album_id, std::string folder,
                                   std::vector<ImportEntry>* entries);

// Adds the size of every file below `folder`, at any depth, in kilobytes
// (each file's size divided by 1024, truncated) to *total.
void folder_size_kb(std::string folder, int64_t* total);

}  // namespace gallery
