// The state of the index page between its requests: the listing whose
// images are shown, the records of the images shown so far (the first page
// of the block and every page the page script fetched since), the image at
// the block's start, the month the calendar shows and the file the add-to
// dialog shows. One process-wide object, shared by both galleries; the
// library's request mutex keeps two requests from changing it at once.
//
// Only one listing is kept, yet several tabs may show listings: each index
// page names the listing it shows with a stamp, and the thumbnail pages it
// fetches while scrolling give the stamp back, so that they go on with that
// listing (in its order and with its date headings) even after another tab
// or an older address built another one. The picture pages opened from its
// thumbnails name it too, for their positions.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "storage/calendar_params.h"
#include "storage/content_changes.h"
#include "storage/listing_query.h"
#include "storage/records.h"

namespace gallery {

// Images per page of thumbnails, and per block of the navigation bar.
inline constexpr int kImagesPerPage = 20;
inline constexpr int kImagesPerBlock = 100;

// Threads: only requests that hold the request mutex (base/request_lock.h) call it.
class IndexSession {
 public:
  IndexQuery last_query;                 // the listing page_images belongs to
  std::string start_image_id;            // the image at last_query's start=
  std::wstring addto_path;               // the add-to dialog's local file
  int64_t calendar_month = 0;            // a time within the calendar's month
  std::vector<ImageRecord> page_images;  // the images shown, in order

  // Forgets the listing: the next index request rebuilds it. The add-to
  // path and the calendar month stay. Returns 0.
  int reset_index_session();
  // After a write: the next index request keeps the listing only where
  // the images shown hold (page_images_hold), as after a write it sees by
  // itself.
  void recheck_after_write() { recheck_ = true; }

  // Appends the records of the current result list from the result query's
  // start= on, one page of them (fewer at the end, none past it). Returns 0.
  int load_page_images();

  // Appends the records in order. Returns 0.
  int append_current_images(std::vector<ImageRecord> images);

  // The first shown record with the image's id takes its width, height,
  // cover and rotation; nothing else changes. Returns 0.
  int update_cached_image(ImageRecord image);

  // How many further pages of the block the page script may fetch:
  // ceil((min(total - start, block) - shown) / page), 0 when none.
  int count_more_pages(IndexQuery query, int* out) const;

  // Decides whether the shown images still fit the request and reloads
  // them when not (see index_session.cpp); after any write of content they
  // never do. `view` and `week` are the
  // request's calendar view and week= value, `date` the calendar date in force
  // ("" outside calendar views) with `date_parts` fields, `weekly_rule`
  // whether the weekly view decides on its own. May rewrite query->list.
  int refresh_page_images(IndexQuery* query, CalendarView view, const std::string& week,
                          const std::string& date, int date_parts, bool weekly_rule);

  // The stamp of the listing now kept, remembered with the last few
  // listings used (a listing shown again keeps its stamp); the one used
  // longest ago is forgotten first.
  int64_t remember_listing();

  // Notes the date heading the kept listing's thumbnails ended on
  // (GalleryState::last_day_heading), so that its next page continues its
  // own grouping whatever another listing's pages did in between.
  void keep_day_heading();

  // Makes the listing of `stamp` the kept one again, as a page that shows
  // its first `pages` pages of thumbnails sees it: those become the images
  // shown. Returns 0 when that listing is kept (already or now), 1 when the
  // stamp names no remembered listing of the gallery and user shown.
  int recall_listing(int64_t stamp, int64_t pages);

  // Makes the result list of the listing of `stamp` the current one, as the
  // picture page of that listing needs it; when another listing was kept,
  // the index session forgets its images, so that the index page rebuilds
  // them. Returns 0, or 1 when the stamp names no remembered listing of the
  // gallery and user shown.
  int use_listing(int64_t stamp);

 private:
  // A listing as an index page showed it: what it lists, in which order,
  // for whom.
  struct ListingRecord {
    int64_t stamp = 0;
    std::string gallery;
    std::string user;
    IndexQuery result_query;
    IndexQuery last_query;
    SearchCriteria criteria;  // what a search listing's ids were read with
    int64_t day_heading = 0;  // the date heading its last thumbnails ended on
  };
  ListingRecord current_listing() const;
  static bool same_result_list(const ListingRecord& a, const ListingRecord& b);
  static bool same_listing(const ListingRecord& a, const ListingRecord& b);
  // The remembered listing of `stamp` for the gallery and user shown, made
  // the one used last; nullptr when there is none.
  ListingRecord* find_listing(int64_t stamp);
  // Whether the images shown are still those load_page_images would read
  // after the writes since images_stamp_: they were followed in place,
  // named none of the images, and left the same ids at the same places
  // of the result list.
  bool page_images_hold() const;

  std::deque<ListingRecord> remembered_;
  ContentStamp images_stamp_;  // when the shown images were read
  bool recheck_ = false;       // recheck_after_write() since the last refresh
  int64_t next_stamp_ = 0;

  void reload(const IndexQuery& query, bool load);
  void apply_dated_rule(const IndexQuery& query, CalendarView view, const std::string& week,
                        const std::string& date, int date_parts, bool weekly_rule);
};

IndexSession& index_session();

// A start= or page number of a listing as a position: the decimal number
// (0 when empty or not a number, kept below the largest listing number).
int64_t listing_position(const std::string& text);

// The listing= value of a query string as a stamp: 0 (which names no
// listing) when it is empty or not wholly a decimal number.
int64_t listing_stamp(const std::string& query);

}  // namespace gallery
