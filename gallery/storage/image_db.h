// ImageDb: the data-access object for `_images` and the tables that link
// images to albums, tags, the caddie, favorites and GPS cells: single rows
// of an import or an edit, the batch actions, tag and album reads, the id
// lists and SQL of every listing, calendar and GPS queries, and upkeep.
//
// It holds a copy of the connection's handle (never opened or closed here)
// and the gallery's default image order. Conventions of every method:
// - Values enter statements only through bound parameters; ids and id lists
//   arrive as texts and are parsed into integers first. In an id list an
//   element that is not a decimal id is dropped, and an empty list selects
//   nothing. A single id that is not one selects and changes nothing.
// - A failing engine call is logged as "<method>\t<engine text>" (the log
//   names are the method names unless noted). A failing query yields no rows;
//   readers then still return 0. Writers return the engine's result code.
//   A null handle counts as a failing call (SQLITE_MISUSE).
// - A method that changes several rows runs them as one transaction that is
//   rolled back when any of them fails: a failed batch changes nothing.
// - Out-lists are appended to, not emptied first.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "storage/content_changes.h"
#include "storage/image_order.h"
#include "storage/listing_query.h"
#include "storage/listing_sql.h"
#include "storage/quick_search_index.h"
#include "storage/records.h"
#include "storage/slider_values.h"
#include "storage/statement.h"

namespace gallery {

// Threads: only requests that hold the request mutex (base/request_lock.h) call it.
class ImageDb {
 public:
  ImageDb();
  ImageDb(const ImageDb&) = delete;
  ImageDb& operator=(const ImageDb&) = delete;

  // The handle of the gallery shown; set after every gallery switch, and to
  // null before the handle is closed: the statements kept for it go first.
  void set_handle(sqlite3* db) {
    statements_.clear();
    common_words_.clear();
    db_ = db;
  }
  sqlite3* handle() const { return db_; }
  // The quick search's kept copies follow a write of `images` (and, with
  // `tags_changed`, of the tags) in place: QuickSearchCache::follow.
  void follow_quick_search(const std::vector<int64_t>& images, bool tags_changed,
                           uint64_t from_generation, uint64_t to_generation) {
    quick_search_.follow(db_, images, tags_changed, from_generation, to_generation);
  }

  // The user whose favorites the favorites listings show and whose caddie
  // and favorites the batch filter selects ("": nobody's); set whenever the
  // shown user changes.
  void set_favorites_user(std::string user) { favorites_user_ = std::move(user); }
  const std::string& favorites_user() const { return favorites_user_; }

  // The default ORDER BY clause of image listings over the alias "a" (the
  // rank criterion as "a.id"), as refresh_orderby last built it.
  const std::string& order_text() const { return order_text_; }
  // The criteria behind order_text(), for builders that write the rank
  // criterion as another column.
  const std::vector<OrderCriterion>& order_criteria() const { return order_criteria_; }

  // ---- image rows ----

  // Reads the stored `order_by` setting into *order_by (the default
  // " ORDER BY date_creation DESC, file ASC " when it is missing or not a
  // valid order) and rebuilds order_text() from it.
  int refresh_orderby(std::string* order_by);
  // *count = images with the file key in the album (the import's duplicate
  // test).
  int exist_image(const std::string& album_id, const std::string& file_key, int* count);
  // Appends (album id, file key) of every image of the albums whose folder is
  // `folder` ("": of every album with a folder).
  int get_image_md5(const std::string& folder, std::vector<StringPair>* pairs);
  // Inserts an imported image, sets its day columns and links it to the
  // album; *new_id is its id (0 when nothing was added).
  [[nodiscard]] int add_image(const std::string& album_id, const ImageRecord& record, int* new_id);
  // Sets name, author and comment of each record's image (records with an
  // empty name are skipped). Logs as "update_images".
  [[nodiscard]] int update_images_texts(const std::vector<ImageRecord>& records);
  // Sets width, height, rotation and coi of the record's image. Logs as
  // "update_images".
  [[nodiscard]] int update_images_geometry(const ImageRecord& record);
  // Deletes the image with its album, caddie, favorite and tag rows and
  // re-derives the covers it held.
  [[nodiscard]] int del_image(const std::string& image_id);
  // Counts one view of the image.
  [[nodiscard]] int update_images_hit(const std::string& image_id);
  // Sets the manual rank of each entry (image id, album id, unused, rank).
  [[nodiscard]] int update_images_rank(const std::vector<ImportEntry>& entries);
  // Stores the photo-properties form: texts, tags, albums and covers.
  [[nodiscard]] int save_photo(const PhotoEditRecord& record);
  // Fills *out (cleared by the caller) with the image's properties.
  int get_photo(const std::string& image_id, PhotoEditRecord* out);

  // ---- batch actions ----

  // Applies one action of the batch manager to the listed images: "delete",
  // "associate", "move", "dissociate" (value: album id), "add_tags",
  // "del_tags" (value: tag ids), "author", "title", "url" (value: the text),
  // "coi" (value empty or not), "level". Any other action changes nothing.
  [[nodiscard]] int update_images(const std::string& action, const std::string& ids,
                                  const std::string& value);

  // ---- tags, albums and authors of images ----

  // Adds each non-empty author with its number of images.
  int get_image_authors(std::map<std::string, int>* authors);
  // Appends (image id, tag id, tag name) of the listed images ("": all).
  int get_image_tags(const std::string& ids, std::vector<ImageTagRow>* rows);
  // *count = tag links of the listed images ("": all).
  int get_image_tags_count(const std::string& ids, int* count);
  // Appends the distinct tags (image id "") of the listed images ("": all).
  int get_menubar_tags(const std::string& ids, std::vector<ImageTagRow>* rows);
  // *album_ids and *tag_ids = ",3,5," style lists of the image's albums and
  // tags ("," for none).
  int get_image_properties(const std::string& image_id, std::string* album_ids,
                           std::string* tag_ids);
  // Replaces the tags of the listed images by the (image id, tag id) links.
  [[nodiscard]] int add_image_tags(const std::string& ids, const std::vector<StringPair>& links);
  // Appends the distinct album ids of the listed images.
  int get_image_gategories(const std::string& ids, std::vector<std::string>* album_ids);

  // ---- id lists, batch-manager filter and slider values ----

  // Appends the ids of the listing in display order: at most 15 for the
  // most visited, at most 10000 for the quick search, no-tag, home and recent
  // listings. Returns 1 (running nothing) when the query selects no listing.
  int get_image_ids(const IndexQuery& query, std::vector<std::string>* ids);
  // The same, but a listing that the kept copy of the quick search answers
  // comes as numbers, into *numbers (nothing appended to *ids), and
  // *as_numbers tells which of the two it filled.
  int get_image_ids(const IndexQuery& query, std::vector<std::string>* ids,
                    std::vector<int64_t>* numbers, bool* as_numbers);
  // Appends the ids of the advanced search, newest creation first, at most
  // 10000. Logs as "get_image_ids".
  int get_search_image_ids(const IndexQuery& query, const SearchCriteria& criteria,
                           std::vector<std::string>* ids);
  // Appends the ids the batch manager's filter selects (at most 2000); none
  // when a switched-on dimension bound is not a number. Its favorites and
  // caddie prefilters are those of favorites_user().
  int get_filter_ids(const BatchFilter& filter, std::vector<std::string>* ids);
  // The album's first and last posting day (0 when it has no images) and its
  // image ids.
  int get_category_images(const std::string& album_id, int64_t* first, int64_t* last,
                          std::vector<std::string>* ids);
  // Appends the distinct widths, heights, file sizes, creation days, ratios
  // and posting days of all images.
  int get_images_slider_values(SliderValues* values);
  // Appends the distinct creation and posting days of all images.
  int get_images_date_values(SliderValues* values);

  // ---- listing and search queries ----

  // *out = the statement of an ordinary listing: mode kListingIds its image
  // ids in display order, kListingDayCounts its images counted per day. It
  // looks up what the statement depends on (the random set of list "1", the
  // album's own order, the recent albums). Empty when the query selects no
  // listing. Returns 0.
  int build_image_query(const IndexQuery& query, int mode, ListingSql* out);

  // ---- calendar, GPS and random queries ----

  // *sql = the per-day count statement of the listing (of the advanced search
  // when query.search is "q"), over every period; empty when the query
  // selects no listing. Returns 0.
  int build_calendar_query(const IndexQuery& query, const SearchCriteria& criteria,
                           ListingSql* sql);
  // Runs a statement of build_calendar_query; adds day -> count (a day
  // already present keeps its count). An empty statement adds nothing.
  // SQLITE_OK, or the engine's code when the read fails (nothing added).
  int get_image_cal(const ListingSql& sql, std::map<int64_t, int32_t>* counts);
  // Appends one row per day of the listing's period, in day order; only
  // the days from first_day to last_day (stored day stamps) when
  // first_day <= last_day, the rows of those days being the same.
  int get_cal_images(const IndexQuery& query, const SearchCriteria& criteria,
                     std::vector<CalendarDayRow>* rows, int64_t first_day = 1,
                     int64_t last_day = 0);
  // Appends one row per weekday of the listing's period, Sunday first.
  int get_weekly_images(const IndexQuery& query, const SearchCriteria& criteria,
                        std::vector<CalendarWeekdayRow>* rows);
  // Appends one point per one-degree GPS cell holding images with a
  // position (kImageHasPosition), by longitude then latitude; a cell is the
  // floor of both coordinates, so -73.9, 40.7 lies in the cell -74, 40.
  int get_gps_images(std::vector<GpsPoint>* points);
  // Makes point.image_id the representative of the point's cell. Returns
  // the engine's code (SQLITE_MISMATCH for an image id that is not one);
  // failures are not logged. A failed look-up writes nothing.
  [[nodiscard]] int save_gps_point(const GpsPoint& point);
  // Appends up to two random images with a position in the one-degree cell
  // at the corner (longitude, latitude).
  int get_images_by_gps(const std::string& longitude, const std::string& latitude,
                        std::vector<ImageRecord>* images);
  // Fills *record with a random image of the album other than excluded_id;
  // leaves it as it was when there is none.
  int get_rand_images(const std::string& album_id, const std::string& excluded_id,
                      ImageRecord* record);

  // ---- maintenance and readers by id ----

  // Stores the time-zone bias (minutes) and re-dates the day columns of
  // every image in the current local zone.
  [[nodiscard]] int update_images_byzone(int bias);
  // Appends the stored paths and cover paths of the listed images, else of
  // the images only the album holds, else of the orphans.
  int get_files(const std::string& ids, const std::string& album_id,
                std::vector<std::string>* paths, std::vector<std::string>* cover_paths);
  // Appends the stored path and the cover path of every image. SQLITE_OK, or
  // the engine's error (the lists may then be incomplete).
  int get_every_file(std::vector<std::string>* paths, std::vector<std::string>* cover_paths);
  // *count = image rows that name the stored path `path`, looked for among
  // those of the file key `file_key` (which its index finds at once).
  // SQLITE_OK, or the engine's error with *count untouched.
  int count_images_at_path(const std::string& file_key, const std::string& path, int* count);
  // *count = images in no album (0 on failure). Counted again only after a
  // write of content to that database file.
  int count_orphan_images(int* count);
  // Deletes the images in no album and their caddie, favorite and tag rows.
  [[nodiscard]] int delete_orphans();
  // *count = images in at least one album (unchanged on failure).
  int get_nb_cat_images(int* count);
  // Gives each album whose cover is this image ("": whose cover is missing
  // or not one of its images) its smallest image id, or NULL.
  [[nodiscard]] int set_representative_picture_id(const std::string& image_id);
  // Appends the listed images in list order (repeats kept, unknown ids
  // skipped).
  int get_images_by_ids(const std::string& ids, std::vector<ImageRecord>* images);
  // Appends the listed images in the order of `order`.
  int get_images_all_ids(const std::string& ids, const std::vector<std::string>& order,
                         std::vector<ImageRecord>* images);
  // Appends up to 20 images of the album in manual order, after `offset`.
  int get_images_by_cats(const std::string& album_id, int offset, std::vector<ImageRecord>* images);

 private:
  // What the search index and the tag names tell of the words of a quick
  // search.
  struct SearchWordProbe {
    std::vector<std::string> rare;  // held for few images
    bool found_nowhere = false;     // a word in no text and no tag name
  };
  // The words of quick search text `q` that the search index and the tag
  // names hold for few images.
  SearchWordProbe rare_search_words(const std::string& q) const;
  // build_image_query with the rare words of a quick search already looked
  // up (null: looked up here).
  int build_image_query(const IndexQuery& query, int mode, const std::vector<std::string>* rare,
                        ListingSql* out);

  std::string order_text_;
  std::vector<OrderCriterion> order_criteria_;
  QuickSearchCache quick_search_;
  // The last orphan count of each database file, with when it was read.
  struct OrphanCount {
    ContentStamp stamp;
    int count = 0;
  };
  std::map<std::string, OrphanCount> orphan_counts_;
  std::string favorites_user_;
  // Statements of the import's duplicate check and row, kept for db_.
  StatementCache statements_;
  // Words of quick searches that the probe found common in db_. A word
  // judged so is not probed again: the verdict only chooses between the
  // copy and the statement, which find the same images, so a verdict a
  // later write made stale costs time, never a wrong answer.
  mutable std::unordered_set<std::string> common_words_;
  sqlite3* db_ = nullptr;
};

}  // namespace gallery
