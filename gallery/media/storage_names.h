// Where imported media are stored: the storage folder and the stored name of
// each import, chosen so that no two imports meet, and the names of the files
// derived from a stored file (thumbnails, covers), which all follow from its
// stored URL. The `_data` tree mirrors the `_upload` tree.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace gallery {

// Longest file name the file system takes (bytes of one path component).
constexpr size_t kFileNameMax = 255;
// Longest tail a derived name adds to a stored name ("_coi.png" + ".krf").
constexpr size_t kDerivedTailMax = 12;

// The process-wide import counter: raised atomically, the raised value is
// returned, so concurrent imports in one second still get distinct names.
uint32_t next_import_sequence();

// root/data/<gallery> for the galleries "public" and "private"; "" for any
// other name, so that no other text ever becomes part of a media path.
std::string gallery_data_folder(const std::string& gallery);

// Creates the folder when it is missing (the parent must exist): mode 0700
// below data/private, 0755 elsewhere. Returns non-zero only when it created
// the folder; a folder that already exists counts as ready (0).
int ensure_directory(const std::string& path);

// True when `path` is a folder (not a link to one).
bool is_directory(const std::string& path);

// The storage folder of a source file: the last name of its folder, "-" and
// the decimal murmur3 hash (seed 16) of the folder with its final "/". A
// file directly in "/" is stored in "root". The name part is shortened so
// that the folder name fits the file system.
std::string storage_folder_for(const std::string& source_path);

// The storage folder of files uploaded through the browser: they arrive in
// a fresh temporary folder each time, so they share one fixed folder.
std::string upload_storage_folder();

// The stored file name: source name, "-", the local time as %Y%m%d%H%M%S,
// the sequence number, and the source extension in its own case. The source
// name (and, only when it alone is too long, the extension) is shortened on a
// character boundary so that every derived name fits the file system.
std::string stored_file_name(const std::tm& local_time, const std::string& name,
                             const std::string& extension, uint32_t sequence);

// Chooses the stored names of one import in `storage_folder` of the shown
// gallery and creates the folders: *stored_path is the full path of the
// stored file below _upload, *stored_url its URL ("/_upload/<folder>/<name>").
// Returns 0, or -1 when the gallery has no media tree or a folder cannot be
// made (the outputs are then empty).
[[nodiscard]] int make_storage_paths(const std::tm& local_time, const std::string& source_path,
                                     const std::string& storage_folder, std::string* stored_path,
                                     std::string* stored_url);

// The same with the storage folder of the source path.
[[nodiscard]] int make_storage_paths(const std::tm& local_time, const std::string& source_path,
                                     std::string* stored_path, std::string* stored_url);

// Derived names, always taken from the URL part below the gallery folder so
// that the root folder's own name never takes part:
// - the display thumbnail of an image: the first "/_upload/" becomes "/_data/";
std::string data_url_of(std::string_view stored_url);
// - that of a video: also the ".mp4" that ends its file name becomes ".jpg"
//   (exact case, so an ".MP4" keeps its name; a folder's ".mp4" stays), as
//   the pages name it.
std::string video_thumbnail_url_of(std::string_view stored_url);
// - the small second thumbnail: the display thumbnail followed by "_2.jpg";
// - the cover: the display thumbnail followed by "_coi.png".

}  // namespace gallery
