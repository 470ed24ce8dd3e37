// Tells whether the content a gallery shows may have changed: a process-wide
// count of the rows written to its tables, kept by an update hook on each
// connection. The page-view history, the viewer's history, the settings and
// the accounts are not content; neither is the visit count of an image
// (written inside a HitCountWrite). Caches that outlive the clearing calls
// of the page handlers (what a gallery switch puts aside, the GPS cells)
// compare the count with the one they were read at.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace gallery {

// Installs the hook on `db` (once; a later call changes nothing). False
// when it was not installed before: writes until now went uncounted.
bool watch_content_changes(sqlite3* db);

// The number of content rows written so far on watched connections.
uint64_t content_generation();
// The part of them written to the images, their album links, their tag
// links and the tags: what the quick search reads.
uint64_t image_text_generation();

// Names the database file of `db` (path, device and inode, so that a file
// made anew under the same name is another one); "" for a database without
// a file or a null handle.
std::string database_file_identity(sqlite3* db);

// While one lives, writes to _images are visit counts, not content.
class HitCountWrite {
 public:
  HitCountWrite();
  ~HitCountWrite();
  HitCountWrite(const HitCountWrite&) = delete;
  HitCountWrite& operator=(const HitCountWrite&) = delete;
};

}  // namespace gallery
