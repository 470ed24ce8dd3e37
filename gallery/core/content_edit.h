// A write of content that names what it changes, so that the caches of
// content follow it in place instead of reading everything again.
//
// Every write of content makes every cache stale (ContentStamp,
// content_changes.h). A write wrapped in a ContentEdit still does; but when
// it ends, the cache owners (GalleryState for the albums, their counts, the
// tags and authors; QuickSearchCache for the quick search's copy) are given
// what it changed and bring what they hold up to date with a few small
// reads, then count themselves fresh again. They do so only when the write
// is all that was written since they were read (no other thread's rows, no
// table they cannot follow); else they stay stale and are read again, as
// after any other write.
//
// Use: construct before the write, name the images it may change
// (name_images) before it writes, and new images after it (name_new_image);
// finish() once it is committed or rolled back. An edit that is never
// finished leaves the caches stale.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/cache_probes.h"
#include "storage/content_changes.h"

namespace gallery {

// What a write changed, as its ContentEdit saw it.
struct ContentEditFacts {
  uint64_t from_generation = 0;  // content_generation() when it began
  uint64_t to_generation = 0;    // and when it ended
  uint64_t from_text = 0;        // image_text_generation() likewise
  uint64_t to_text = 0;
  bool whole = false;     // every row counted in between was its own
  unsigned tables = 0;    // the ContentTable bits it wrote to
  bool named = false;     // it named the images whose rows or links it wrote
  LoggedRows album_rows;  // the albums and the tags it wrote, while few
  LoggedRows tag_rows;
  std::vector<ImageState> before;  // the images named, by id, before
  std::vector<ImageState> after;   // and after
  // Whether the caches can follow it: only tables they know, and the
  // images named when image rows or links were written.
  bool followable() const;
  // The images named, ascending.
  std::vector<int64_t> image_ids() const;
};

class ContentEdit {
 public:
  ContentEdit();
  ContentEdit(const ContentEdit&) = delete;
  ContentEdit& operator=(const ContentEdit&) = delete;

  // Before the write: images whose rows, album links or tag links it may
  // change (ids of no image are fine).
  void name_images(const std::vector<int64_t>& ids);
  // After the write: an image it added.
  void name_new_image(int64_t id);
  // A write of albums (their tree, names, covers) or of tags alone names
  // no image.
  void name_no_image() { facts_.named = true; }

  // Hands the change to the caches; later calls do nothing.
  void finish();

 private:
  ContentWriteLog log_;
  ContentEditFacts facts_;
  bool failed_ = false;  // a state could not be read: the caches stay stale
  bool finished_ = false;
};

}  // namespace gallery
