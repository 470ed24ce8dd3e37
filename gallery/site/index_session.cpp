#include "site/index_session.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

// The query string without its "start=" parameters.
std::string without_start(const std::string& query) {
  std::string kept;
  size_t begin = 0;
  while (begin <= query.size()) {
    size_t end = query.find('&', begin);
    if (end == std::string::npos) end = query.size();
    const std::string part = query.substr(begin, end - begin);
    if (!part.empty() && part.compare(0, 6, "start=") != 0) {
      if (!kept.empty()) kept.push_back('&');
      kept += part;
    }
    begin = end + 1;
  }
  return kept;
}

// Another page of the same search results: no form posted anew (the
// criteria are those the ids were read with), and the same request apart
// from the position.
bool same_search_results(const IndexQuery& shown, const IndexQuery& asked) {
  if (shown.search != "q" || !asked.body.empty() || is_calendar_view(asked)) return false;
  IndexQuery a = shown;
  IndexQuery b = asked;
  for (IndexQuery* q : {&a, &b}) {
    q->query = without_start(q->query);
    q->start.clear();
    q->body.clear();
  }
  return a.query == b.query && a.category == b.category && a.ids == b.ids && a.page == b.page &&
         a.favorites == b.favorites && a.most_visited == b.most_visited &&
         a.recent_pics == b.recent_pics && a.no_tag == b.no_tag && a.gps == b.gps &&
         a.longitude == b.longitude && a.latitude == b.latitude && a.list == b.list &&
         a.posted_list == b.posted_list && a.created_list == b.created_list &&
         a.posted_start == b.posted_start && a.posted_end == b.posted_end &&
         a.recent_cats == b.recent_cats && a.tags == b.tags && a.q == b.q && a.search == b.search &&
         a.image_order == b.image_order && a.home == b.home;
}

// Listings a page may still go on with: the last few used.
constexpr size_t kRememberedListings = 16;

}  // namespace

int64_t listing_position(const std::string& text) {
  int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || value < 0) return 0;
  return std::min(value, kMaxListingNumber);
}

int64_t listing_stamp(const std::string& query) {
  const std::string text = query_value("listing=", query);
  int64_t stamp = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), stamp);
  if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return 0;
  return stamp;
}

int IndexSession::reset_index_session() {
  start_image_id.clear();
  page_images.clear();
  last_query = IndexQuery_init();
  return 0;
}

int IndexSession::load_page_images() {
  GalleryState& state = gallery_state();
  const int64_t start = listing_position(state.result_query.start);
  const std::string ids = join_id_texts(state.current_image_ids(start, kImagesPerPage));
  if (!ids.empty()) image_db().get_images_by_ids(ids, &page_images);
  return 0;
}

bool IndexSession::page_images_hold() const {
  if (page_images.empty()) return false;
  std::vector<int64_t> ids;
  ids.reserve(page_images.size());
  for (const ImageRecord& image : page_images) {
    int64_t id = 0;
    if (!parse_id(image.id, &id)) return false;
    ids.push_back(id);
  }
  GalleryState& state = gallery_state();
  if (!state.images_unwritten_since(images_stamp_, ids)) return false;
  // What load_page_images reads now: the same images at the same places.
  const std::vector<std::string> now =
      state.current_image_ids(listing_position(state.result_query.start), kImagesPerPage);
  if (now.size() != page_images.size()) return false;
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i] != page_images[i].id) return false;
  return true;
}

int IndexSession::append_current_images(std::vector<ImageRecord> images) {
  page_images.insert(page_images.end(), std::make_move_iterator(images.begin()),
                     std::make_move_iterator(images.end()));
  return 0;
}

int IndexSession::update_cached_image(ImageRecord image) {
  for (ImageRecord& shown : page_images) {
    if (shown.id != image.id) continue;
    shown.width = image.width;
    shown.height = image.height;
    shown.coi = image.coi;
    shown.rotation = image.rotation;
    break;
  }
  return 0;
}

int IndexSession::count_more_pages(IndexQuery query, int* out) const {
  const int64_t total = gallery_state().current_image_count();
  const int64_t start = listing_position(query.start);
  const int64_t shown = static_cast<int64_t>(page_images.size());
  const int64_t rest = std::min<int64_t>(total - start, kImagesPerBlock) - shown;
  *out = rest > 0 ? static_cast<int>((rest + kImagesPerPage - 1) / kImagesPerPage) : 0;
  return 0;
}

void IndexSession::reload(const IndexQuery& query, bool load) {
  GalleryState& state = gallery_state();
  page_images.clear();
  state.result_query = query;
  state.clear_search_cache();  // the result ids, then the result tag menubar
  if (load) load_page_images();
}

void IndexSession::apply_dated_rule(const IndexQuery& query, CalendarView view,
                                    const std::string& week, const std::string& date,
                                    int date_parts, bool weekly_rule) {
  if (weekly_rule && view == CalendarView::kWeekly) {
    if (!week.empty()) reload(query, true);
    return;
  }
  // Only a year (or nothing) chosen: the calendar shows years and months.
  if (date.size() <= 4 && is_calendar_view(query)) return;
  // The month grid shows the month, not a list of its images.
  reload(query, !(view == CalendarView::kCalendar && date_parts < 3));
}

int IndexSession::refresh_page_images(IndexQuery* query, CalendarView view, const std::string& week,
                                      const std::string& date, int date_parts, bool weekly_rule) {
  // Content written since the images were read: they are forgotten as
  // after every change, whichever page wrote and whether it said so, unless
  // the writes were followed in place and left them as a reload reads them.
  if (recheck_ || !images_stamp_.fresh(image_db().handle())) {
    recheck_ = false;
    if (!page_images_hold()) reset_index_session();
    images_stamp_.mark();
  }
  if (query->search == "q") {
    if (last_query.query != query->query || last_query.body != query->body || page_images.empty()) {
      last_query = *query;
      GalleryState& state = gallery_state();
      if (view == CalendarView::kNone && week.empty() && date.empty() &&
          same_search_results(state.result_query, *query)) {
        // The result ids still hold: only the page shown moves (after a
        // write of content current_image_ids reads them again).
        page_images.clear();
        state.result_query = *query;
        load_page_images();
      } else {
        apply_dated_rule(*query, view, week, date, date_parts, weekly_rule);
      }
    }
  } else if (!query->favorites.empty()) {
    // The favorites may have changed since the last request.
    last_query = *query;
    reload(*query, true);
  } else if (!query->list.empty()) {
    if (last_query.query != query->query || query->list == "1") {
      last_query = *query;
      reload(*query, true);
      // The drawn images themselves become the list, so that later pages
      // and links go on with this drawing.
      std::string drawn;
      for (const ImageRecord& image : page_images) {
        if (!drawn.empty()) drawn.push_back(',');
        drawn += image.id;
      }
      query->list = drawn;
      last_query.list = drawn;
    }
    gallery_state().result_query = *query;
  } else if (last_query.query != query->query || page_images.empty()) {
    last_query = *query;
    apply_dated_rule(*query, view, week, date, date_parts, weekly_rule);
  }
  return 0;
}

IndexSession::ListingRecord IndexSession::current_listing() const {
  const GalleryState& state = gallery_state();
  ListingRecord record;
  record.gallery = state.gallery;
  record.user = state.user;
  record.result_query = state.result_query;
  record.last_query = last_query;
  if (state.result_query.search == "q") record.criteria = state.criteria;
  return record;
}

bool IndexSession::same_result_list(const ListingRecord& a, const ListingRecord& b) {
  return a.gallery == b.gallery && a.user == b.user && a.result_query == b.result_query &&
         a.criteria == b.criteria;
}

bool IndexSession::same_listing(const ListingRecord& a, const ListingRecord& b) {
  return same_result_list(a, b) && a.last_query == b.last_query;
}

IndexSession::ListingRecord* IndexSession::find_listing(int64_t stamp) {
  const GalleryState& state = gallery_state();
  const auto found = std::find_if(remembered_.begin(), remembered_.end(),
                                  [&](const ListingRecord& r) { return r.stamp == stamp; });
  if (found == remembered_.end() || found->gallery != state.gallery || found->user != state.user)
    return nullptr;
  // The listings used longest ago are the ones forgotten first.
  std::rotate(found, found + 1, remembered_.end());
  return &remembered_.back();
}

int64_t IndexSession::remember_listing() {
  ListingRecord record = current_listing();
  const auto kept = std::find_if(remembered_.begin(), remembered_.end(),
                                 [&](const ListingRecord& r) { return same_listing(r, record); });
  if (kept != remembered_.end()) return find_listing(kept->stamp)->stamp;
  // Stamps start from the clock, so that a page left open from an earlier
  // run of the program names no listing of this one.
  if (next_stamp_ == 0) {
    next_stamp_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  }
  record.stamp = next_stamp_++;
  record.day_heading = 0;  // as a first page starts; its thumbnails note theirs
  remembered_.push_back(std::move(record));
  if (remembered_.size() > kRememberedListings) remembered_.pop_front();
  return remembered_.back().stamp;
}

void IndexSession::keep_day_heading() {
  const ListingRecord now = current_listing();
  for (ListingRecord& kept : remembered_) {
    if (same_listing(kept, now)) kept.day_heading = gallery_state().last_day_heading;
  }
}

int IndexSession::recall_listing(int64_t stamp, int64_t pages) {
  const ListingRecord* found = find_listing(stamp);
  if (found == nullptr) return 1;
  GalleryState& state = gallery_state();
  // Its next page continues its own date grouping.
  state.last_day_heading = found->day_heading;
  if (same_listing(*found, current_listing())) return 0;

  state.result_query = found->result_query;
  if (found->result_query.search == "q") state.criteria = found->criteria;
  state.clear_search_cache();
  last_query = found->last_query;
  start_image_id.clear();
  // The images the page already shows: its pages before the one asked for,
  // within one block.
  page_images.clear();
  const int64_t shown = std::clamp<int64_t>(pages, 0, kImagesPerBlock / kImagesPerPage);
  const std::string ids = join_id_texts(state.current_image_ids(
      listing_position(state.result_query.start), static_cast<size_t>(shown * kImagesPerPage)));
  if (!ids.empty()) image_db().get_images_by_ids(ids, &page_images);
  return 0;
}

int IndexSession::use_listing(int64_t stamp) {
  const ListingRecord* found = find_listing(stamp);
  if (found == nullptr) return 1;
  if (same_result_list(*found, current_listing())) return 0;
  GalleryState& state = gallery_state();
  state.result_query = found->result_query;
  if (found->result_query.search == "q") state.criteria = found->criteria;
  state.clear_search_cache();
  reset_index_session();
  return 0;
}

IndexSession& index_session() {
  static IndexSession session;
  return session;
}

}  // namespace gallery
