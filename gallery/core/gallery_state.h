// The process-wide state of the gallery being shown: which gallery, who is
// logged in, that gallery's settings, and the caches the pages share (albums,
// tags, the ids of the current listing, tag-menubar markup, slider values,
// GPS cells, authors, favorites). `lock` guards the album cache, the result
// ids, the slider values, the GPS cells and the authors (marked GUARDED_BY,
// checked by Clang's thread-safety analysis); the lists are handed out as
// copies taken under it. The other fields belong to the request being
// answered: the library's request mutex, held by every export around the
// whole request, serialises them (it lives above this layer, so they carry
// no mark).
//
// Every cache of content here (albums and their counts, tags and their
// menubar markup, the result ids, slider values, GPS cells, authors, the
// count of images in no album) is read again after any write of content
// (ContentStamp, content_changes.h): a write makes all of them stale at
// once, whichever page made it and whether or not it ran a clearing call.
// A write that names what it changed (ContentEdit, content_edit.h) is
// followed in place instead (follow_edit). The albums, their counts and the
// tags are first taken from the reads made ahead as the gallery opened
// (first_reads.h), waiting for them while they run, when nothing was
// written since those began.
// The clearing methods remain for what the counter cannot see (another
// image chosen for a GPS cell, a listing asked for anew).
//
// A gallery switch does not throw away what was read from the gallery left:
// its albums, tags, slider values, GPS cells and authors are put aside under that
// database file and given back when it is shown again, provided that
// nothing was written since they were read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/thread_annotations.h"
#include "storage/content_changes.h"
#include "storage/listing_query.h"
#include "storage/records.h"
#include "storage/slider_values.h"

namespace gallery {

struct ContentEditFacts;

class GalleryState {
 public:
  std::string gallery;  // "public", "private", or "" before the first switch
  std::string title;
  std::string user;  // "" while nobody is logged in
  int64_t last_day_heading = 0;
  std::string result_tags_html;
  // Moves on whenever the tag links of the images behind result_tags_html
  // may have changed unseen: when the content views are forgotten, and at
  // a followed write that changed the links of one of those images. While
  // it stays, a menubar for the same images differs only where the tag
  // cache does.
  uint64_t result_links_serial = 0;
  std::string all_tags_html;
  std::string file_key;                             // the logged-in user's private-file key
  std::string language;                             // default language code
  SearchCriteria criteria = SearchCriteria_init();  // the form's defaults until a search is posted
  IndexQuery result_query;
  std::vector<StringPair> favorites;
  std::string audio_icon = "./template/themes/default/images/mp3.png";
  std::string video_icon = "./template/themes/default/images/mp4.png";
  std::string default_order;
  std::string display = "thumb";
  std::string sort_code;
  int time_zone_bias = 0;
  int read_only = 0;  // 0, or 8 once a page view met a read-only database
  int viewer_page = 0;
  int max_file_size = 200;      // megabytes
  std::vector<TagRecord> tags;  // changed from outside only with note_tags_rewritten()

  RecursiveMutex lock;

  // Cache clearing after content changes.
  int clear_category_cache();
  int clear_tag_caches();
  int clear_search_cache();
  int clear_slider_values();

  int load_favorites();
  int load_gallery_settings();

  // Empties every cache of content when content was written since they
  // were read. The accessors below run it themselves; a page that reads
  // the public cache fields (tags, the tag menubar markup, the slider
  // values) runs it first.
  void drop_stale_caches();

  // Brings the caches up to date with a write that names what it changed
  // (content_edit.h), when they were fresh as it began: the albums and
  // their counts, the count of images in and out of albums, the tags and
  // their counts, and the authors are updated in place with a few small
  // reads; the result ids, the tag menubar markup, and (after a write of
  // image rows) the slider values and GPS cells are emptied; then all count
  // as fresh again. A write they cannot follow leaves them stale.
  void follow_edit(const ContentEditFacts& facts);

  // Whether the rows of the images `ids` are as they were when content
  // stood at `since`: every write after it was followed in place
  // (follow_edit), one after the other up to now, and none of them named
  // one of these images.
  bool images_unwritten_since(const ContentStamp& since, const std::vector<int64_t>& ids);

  // All albums with their sub-album counts, read on first use.
  std::vector<CategoryRecord> cached_categories();
  int in_album_count();
  // Calls visit(albums, in_album_count) on the album cache itself (read
  // first when stale), under the lock: no copy is made, and visit must not
  // keep the list.
  template <typename Visit>
  void visit_categories(Visit visit) {
    MutexLock guard(lock);
    fill_categories_locked();
    visit(static_cast<const std::vector<CategoryRecord>&>(categories_), in_album_count_);
  }
  // The same, when the album cache holds the albums as they are: nothing
  // is read. Returns whether visit was called.
  template <typename Visit>
  bool visit_kept_categories(Visit visit) {
    MutexLock guard(lock);
    drop_stale_caches_locked();
    if (categories_.empty()) return false;
    visit(static_cast<const std::vector<CategoryRecord>&>(categories_), in_album_count_);
    return true;
  }
  // All tags with their image counts, read on first use.
  std::vector<TagRecord> cached_tags();
  // Moves on at every change of `tags`.
  uint64_t tags_serial() const { return tags_serial_; }
  // A change of `tags` that kept every tag it held in its order: at most
  // one tag came, at place `arrived` (kNoTagArrived when none came), and
  // the tags at `places` (ascending, counted after the arrival) changed.
  struct TagChange {
    size_t arrived;
    std::vector<size_t> places;
  };
  static constexpr size_t kNoTagArrived = SIZE_MAX;
  // The changes of `tags` after tags_serial() was `since`, the oldest
  // first, in *changes, when each of them is known (a tag added, counts
  // or rows followed in place). False otherwise.
  bool tag_changes_since(uint64_t since, std::vector<TagChange>* changes) const;
  // Says that `tags` was changed from outside (anywhere in it).
  void note_tags_rewritten() { note_tags_change(nullptr); }
  // Reads `tags` when empty or stale, as cached_tags does, without a copy.
  void fill_tags();
  // The ids of the current listing (result_query), read once until
  // clear_search_cache (a listing without images included).
  std::vector<std::string> current_image_ids();
  // Those from place `start` on, at most `count` of them.
  std::vector<std::string> current_image_ids(int64_t start, size_t count);
  // Calls visit(ids, serial) on the ids of the current listing themselves
  // (read first when stale), under the lock: no copy is made, and visit
  // must not keep them. `serial` is the same for two visits only when the
  // ids are the same, with no other list in between.
  template <typename Visit>
  void visit_result_ids(Visit visit) {
    MutexLock guard(lock);
    fill_result_ids_locked();
    visit(static_cast<const std::vector<std::string>&>(result_ids_), result_ids_serial_);
  }
  int current_image_count();

  void set_gallery_and_user(const std::string& name, const std::string& new_user);
  // The number of images in no album, counted on first use and again after
  // reset_orphan_count.
  void reset_orphan_count() { orphans_ = -1; }
  int orphan_count();

  // The GPS cells of the placed images, read on first use; emptied with
  // the album cache and the slider values and by clear_gps_cache (another
  // image chosen for a cell).
  std::vector<GpsPoint> cached_gps_points();
  void clear_gps_cache();

  // The authors named by images, with their image counts, read on first
  // use.
  std::map<std::string, int> cached_authors();

  // Forgets the private-file key: wiped from memory and the cipher reset.
  void forget_file_key();

  SliderValues batch_sliders GUARDED_BY(lock);
  SliderValues search_sliders GUARDED_BY(lock);

  // A gallery switch (or a new visitor): empties the result and menubar
  // caches; the album, tag, slider and GPS caches of the database left are
  // put aside and those of the database now shown given back, as they were
  // when it was left, provided that no content was written since it was
  // shown then (content_changes.h). Shown again without a switch (the same
  // database), it empties those caches too.
  void clear_gallery_caches();

 private:
  // What one database's caches held when another one was shown.
  struct ShelvedCaches {
    std::vector<CategoryRecord> categories;
    int in_album_count = 0;
    std::vector<TagRecord> tags;
    std::string all_tags_html;
    SliderValues batch_sliders;
    SliderValues search_sliders;
    std::vector<GpsPoint> gps_points;
    bool gps_read = false;
    std::map<std::string, int> authors;
    bool authors_read = false;
    ContentStamp stamp;  // when they were read
  };

  std::vector<std::string> result_ids_ GUARDED_BY(lock);
  // The numbers result_ids_ spells, when they came as numbers (the kept
  // copy of the quick search); else empty. Both are kept through a drop,
  // so that a read that finds the same ids spells nothing and keeps
  // result_ids_serial_.
  std::vector<int64_t> result_numbers_ GUARDED_BY(lock);
  bool result_ids_read_ GUARDED_BY(lock) = false;
  // Raised each time result_ids_ takes other ids (or may have).
  uint64_t result_ids_serial_ GUARDED_BY(lock) = 0;
  int result_count_ GUARDED_BY(lock) = 0;
  std::vector<CategoryRecord> categories_ GUARDED_BY(lock);
  int in_album_count_ GUARDED_BY(lock) = 0;
  std::vector<GpsPoint> gps_points_ GUARDED_BY(lock);
  bool gps_read_ GUARDED_BY(lock) = false;
  std::map<std::string, int> authors_ GUARDED_BY(lock);
  bool authors_read_ GUARDED_BY(lock) = false;
  // The database the caches above were read from, and when.
  std::string caches_database_ GUARDED_BY(lock);
  ContentStamp content_stamp_ GUARDED_BY(lock);
  std::map<std::string, ShelvedCaches> shelf_ GUARDED_BY(lock);
  int orphans_ = -1;  // -1: not counted yet
  // The changes of `tags` after tags_known_from_, by the serial each made,
  // the oldest first.
  uint64_t tags_serial_ = 1;
  uint64_t tags_known_from_ = 1;
  std::vector<std::pair<uint64_t, TagChange>> tags_log_;
  // The writes followed in place one after the other, from content at
  // followed_from_ to followed_to_, and the images they named (ascending;
  // not kept when too many: followed_many_).
  bool followed_chain_ GUARDED_BY(lock) = false;
  uint64_t followed_from_ GUARDED_BY(lock) = 0;
  uint64_t followed_to_ GUARDED_BY(lock) = 0;
  std::vector<int64_t> followed_images_ GUARDED_BY(lock);
  bool followed_many_ GUARDED_BY(lock) = false;

  void fill_result_ids_locked() REQUIRES(lock);
  // Makes the result ids stale: read again on next use.
  void drop_result_ids_locked() REQUIRES(lock);
  // The steps of follow_edit; false when a read failed. follow_tags sets
  // *changed when a tag row or count may have changed.
  bool follow_albums_locked(const ContentEditFacts& facts) REQUIRES(lock);
  bool follow_tags(const ContentEditFacts& facts, bool* changed);
  // Notes a change of `tags`: `change`, or anything (null).
  void note_tags_change(const TagChange* change);
  bool follow_authors_locked(const ContentEditFacts& facts) REQUIRES(lock);
  void follow_image_counts_locked(const ContentEditFacts& facts) REQUIRES(lock);
  // Adds a write followed in place to the chain of them.
  void note_followed_locked(const ContentEditFacts& facts) REQUIRES(lock);
  void fill_categories_locked() REQUIRES(lock);
  void drop_stale_caches_locked() REQUIRES(lock);
  // Forgets every cached view of the gallery's content and stamps it anew.
  void forget_content_views_locked() REQUIRES(lock);
  void clear_gps_cache_locked() REQUIRES(lock);
};

// database_file_identity() of the database the data-access objects read.
std::string shown_database_identity();

GalleryState& gallery_state();

}  // namespace gallery
