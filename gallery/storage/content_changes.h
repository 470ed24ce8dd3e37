// Tells whether the content a gallery shows may have changed: a process-wide
// count of the rows written to its tables, kept by an update hook on each
// connection. The page-view history, the viewer's history, the settings and
// the accounts are not content; neither is the visit count of an image
// (written inside a HitCountWrite). Every cache of content compares the
// count with the one it was read at (ContentStamp), so that a write makes
// all of them stale at once, not a closing step a page may never send.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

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

// What a cache was read at: fresh while no content was written since, on
// a connection whose writes are counted. A cache that is not fresh is read
// again: every cached view of content is stale at once after any write.
class ContentStamp {
 public:
  // Nothing was written since mark(); false before the first mark and
  // when the writes of `db` went uncounted until now (the hook is then
  // installed, so that a later mark holds).
  bool fresh(sqlite3* db) const {
    return watch_content_changes(db) && marked_ && generation_ == content_generation();
  }
  void mark() { mark_at(content_generation()); }
  // Fresh as of the count `generation`: a cache brought up to date in
  // place with a write that ended there.
  void mark_at(uint64_t generation) {
    generation_ = generation;
    marked_ = true;
  }
  // Read at `generation` (and not cleared since).
  bool read_at(uint64_t generation) const { return marked_ && generation_ == generation; }
  bool marked() const { return marked_; }
  // The count it was marked at.
  uint64_t generation() const { return generation_; }
  void clear() { marked_ = false; }

 private:
  uint64_t generation_ = 0;
  bool marked_ = false;
};

// The tables a write log tells apart: what the caches can follow in place.
enum ContentTable : unsigned {
  kImagesTable = 1u << 0,        // _images
  kImageAlbumsTable = 1u << 1,   // _image_category
  kImageTagsTable = 1u << 2,     // _image_tag
  kTagsTable = 1u << 3,          // _tags
  kAlbumsTable = 1u << 4,        // _categories
  kOtherContentTable = 1u << 5,  // any other table of content
};

// The update hook's: counts a row (of `table`, with `rowid`) in every log
// that lives on this thread.
void note_logged_write(unsigned table, bool image_text, int64_t rowid);

// The rows of one table a log saw written, by rowid (the id of an album or
// a tag), while they are few.
struct LoggedRows {
  static constexpr size_t kMost = 64;
  std::vector<int64_t> ids;  // ascending, once each
  bool many = false;         // more than kMost: ids is not the whole of them
  void add(int64_t id);
};

// Counts the content rows written on this thread while it lives, and which
// tables they went to, so that a write that knows what it changed can tell
// whether the writes counted since it began were all its own (rows() equal
// to the move of content_generation()). Logs nest: a row counts in each.
class ContentWriteLog {
 public:
  ContentWriteLog();
  ~ContentWriteLog();
  ContentWriteLog(const ContentWriteLog&) = delete;
  ContentWriteLog& operator=(const ContentWriteLog&) = delete;

  uint64_t rows() const { return rows_; }
  uint64_t image_text_rows() const { return image_text_rows_; }
  unsigned tables() const { return tables_; }
  const LoggedRows& album_rows() const { return album_rows_; }
  const LoggedRows& tag_rows() const { return tag_rows_; }

 private:
  friend void note_logged_write(unsigned table, bool image_text, int64_t rowid);
  ContentWriteLog* outer_;
  uint64_t rows_ = 0;
  uint64_t image_text_rows_ = 0;
  unsigned tables_ = 0;
  LoggedRows album_rows_;
  LoggedRows tag_rows_;
};

// While one lives, writes to _images are visit counts, not content.
class HitCountWrite {
 public:
  HitCountWrite();
  ~HitCountWrite();
  HitCountWrite(const HitCountWrite&) = delete;
  HitCountWrite& operator=(const HitCountWrite&) = delete;
};

}  // namespace gallery
