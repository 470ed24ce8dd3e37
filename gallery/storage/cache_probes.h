// The small reads with which the caches of content follow a write in place:
// what a few images, albums, tags or authors hold now, each answered from an
// index (no read of every row), each giving exactly the figure that the
// cache's own full read gives for that one row.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/records.h"

namespace gallery {

// What the caches know of one image.
struct ImageState {
  int64_t id = 0;
  bool exists = false;  // an _images row
  bool linked = false;  // an album link names it (get_nb_cat_images counts it if it exists)
  bool has_author = false;
  std::string author;
  std::vector<int64_t> albums;  // the album ids of its links, ascending
  std::vector<int64_t> tags;    // the tag ids of its links, ascending
};

// The states of `ids` (ascending, once each), one per id. SQLITE_OK or the
// failing code.
int read_image_states(sqlite3* db, const std::vector<int64_t>& ids, std::vector<ImageState>* out);

// An album's link rows and the posting time of its highest linked image, as
// get_categories counts them (0 for an image without a row).
int read_album_counts(sqlite3* db, int64_t album, int32_t* links, int64_t* date_available);

// A tag's link rows, as get_tags counts them.
int count_tag_links(sqlite3* db, int64_t tag, int32_t* links);

// The tags as get_tags("") gives them (or only those of `ids`), with nb
// left at 0.
int read_tag_rows(sqlite3* db, std::vector<TagRecord>* tags,
                  const std::vector<int64_t>* ids = nullptr);

// The images whose author is `author`, as get_image_authors counts them.
int count_author_images(sqlite3* db, const std::string& author, int* images);

}  // namespace gallery
