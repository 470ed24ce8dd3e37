// The shared test media: real media files, and a run tree filled with them
// the way the import leaves it.
//
// The source files (JPEGs with chosen EXIF written by exiftool, a greyscale
// JPEG, a PNG, an MP4 and an MP3 made by ffmpeg, a corrupt and an empty
// file) are made once and kept in a cache folder below $TMPDIR (default
// /tmp) that is named after the recipe, so that every test process after the
// first finds them ready; a lock file keeps parallel processes from making
// them twice. write_test_gallery copies them into a run tree under their
// stored names, writes their thumbnails, adds the albums and the `_images`
// rows through the storage layer, and reports everything it wrote.
//
// To add media, albums, tags or authors for a new page, add a row to the
// recipe tables at the top of test_media.cpp; the cache folder's name
// changes with the media tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gallery_test {

enum class MediaKind { kJpeg, kGreyJpeg, kPng, kMp4, kMp3, kCorrupt, kEmpty };

// "jpeg", "grey_jpeg", "png", "mp4", "mp3", "corrupt", "empty".
const char* media_kind_name(MediaKind kind);

// One media file of the shared set.
struct MediaItem {
  std::string key;  // how tests name it: "jpeg_orientation_6", "clip_mp4"
  MediaKind kind = MediaKind::kJpeg;
  std::string source;    // the source file in the cache folder (never changed)
  int64_t modified = 0;  // its modification time (negative before 1970)
  int64_t size = 0;      // its size in bytes
  // The picture as it is meant to be seen (EXIF orientation applied): red
  // top left, green top right, blue bottom left, white bottom right.
  int shown_width = 0;
  int shown_height = 0;
  int orientation = 0;  // the EXIF tag written; 0 for none
  bool has_gps = false;
  double longitude = 0;  // signed: west and south are negative
  double latitude = 0;
  std::string make;  // EXIF Make and Model ("" for none)
  std::string model;
  int duration = 0;  // whole seconds (clips)

  // Imported items have a row and stored files; the others (corrupt, empty)
  // are there for the import's own tests.
  bool imported = false;
  int64_t id = 0;
  std::string file;      // the row's `file`: name and lowered extension
  std::string name;      // the row's `name`: the source name without extension
  std::string ext;       // lowered, without the dot
  std::string path;      // the row's `path`: "/_upload/<storage folder>/<stored name>"
  std::string file_key;  // the row's `md5sum`
  int width = 0;         // the row's size (144 x 144 for audio)
  int height = 0;
  int filesize = 0;             // tenths of a megabyte
  std::vector<int64_t> albums;  // album ids, the first one the import's
  // Files written below the root; "" when the kind has none.
  std::string stored_file;  // data/<gallery>/_upload/...
  std::string thumb_file;   // data/<gallery>/_data/... (first thumbnail)
  std::string thumb2_file;  // the first thumbnail's path followed by "_2.jpg"
  int thumb_width = 0;
  int thumb_height = 0;
  int thumb2_width = 0;
  int thumb2_height = 0;
  // The host's addresses of those files ("/public/_data/...", percent-encoded).
  std::string url;
  std::string thumb_url;
  std::string thumb2_url;
  std::string author;         // "" for none
  std::vector<int64_t> tags;  // tag ids, in the tags' order
};

// One album.
struct MediaAlbum {
  std::string key;  // the path of names in lower case: "travel/mountains"
  int64_t id = 0;
  std::string name;
  int64_t parent = 0;  // 0 for a top-level album
};

// One tag.
struct MediaTag {
  std::string key;
  int64_t id = 0;
  std::string name;
  std::vector<int64_t> items;  // ids of the images linked to it
};

// What write_test_gallery wrote.
struct TestGallery {
  std::string root;
  std::string gallery;           // "public"
  int64_t import_time = 0;       // `date_available` of every row
  std::vector<MediaItem> items;  // imported ones in id order, then the others
  std::vector<MediaAlbum> albums;
  std::vector<MediaTag> tags;

  // The item or album with this key; null when there is none.
  const MediaItem* item(const std::string& key) const;
  const MediaAlbum* album(const std::string& key) const;
  const MediaTag* tag(const std::string& key) const;
  // Everything above as one JSON object (the browser suite reads it).
  std::string manifest_json() const;
};

// Makes the source files when the cache does not hold them yet, and fills
// *items with them (not imported yet). Returns 0, or -1 with *error.
int test_media_sources(std::vector<MediaItem>* items, std::string* error);

// Fills the gallery `gallery` ("public") of the run tree at `root`: its
// databases are created when missing, then the stored media, thumbnails,
// albums and rows are added as the import adds them, imported at a fixed
// time. The root-folder seam must already point at `root` and the per-user
// folder whose keys.ini keys the databases. Opens and closes its own
// database handle; the process's connection is not touched. Returns 0, or
// -1 with *error.
int write_test_gallery(const std::string& root, const std::string& gallery, TestGallery* out,
                       std::string* error);

// Adds an empty top-level album `name` to the gallery `gallery` of the run
// tree at `root` (its databases must exist; the root-folder seam set as for
// write_test_gallery). Returns 0 with *id, or -1 with *error.
int add_test_album(const std::string& root, const std::string& gallery, const std::string& name,
                   int64_t* id, std::string* error);

// The import's names, for tests that import the sources themselves:
// the storage folder of a source file ("Photos-<hash of its folder>"), the
// file key ("%d" of the hash over path, time and size) and the file size
// in tenths of a megabyte (at least 1).
std::string storage_folder_of(const std::string& source_path);
std::string file_key_of(const std::string& source_path, int64_t modified, int64_t size);
int size_in_tenths(int64_t size);

}  // namespace gallery_test
