#include "core/gallery_state.h"

#include <sqlite3.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <unordered_map>

#include "base/decimal.h"
#include "base/string_util.h"
#include "core/category_tree.h"
#include "core/content_edit.h"
#include "core/file_cipher.h"
#include "core/first_reads.h"
#include "core/services.h"
#include "platform/ui_language.h"
#include "storage/cache_probes.h"
#include "storage/content_changes.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"
#include "storage/listing_sql.h"
#include "storage/statement.h"

namespace gallery {

int GalleryState::clear_category_cache() {
  MutexLock guard(lock);
  in_album_count_ = 0;
  categories_.clear();
  clear_gps_cache_locked();
  return 0;
}

void GalleryState::clear_gps_cache() {
  MutexLock guard(lock);
  clear_gps_cache_locked();
}

void GalleryState::clear_gps_cache_locked() {
  gps_points_.clear();
  gps_read_ = false;
}

void GalleryState::drop_stale_caches() {
  MutexLock guard(lock);
  drop_stale_caches_locked();
}

void GalleryState::drop_stale_caches_locked() {
  if (content_stamp_.fresh(image_db().handle())) return;
  // Content was written since they were read (or they were read from a
  // connection whose writes went uncounted): every view of it goes at once.
  forget_content_views_locked();
}

void GalleryState::forget_content_views_locked() {
  categories_.clear();
  in_album_count_ = 0;
  tags.clear();
  note_tags_change(nullptr);
  all_tags_html.clear();
  result_tags_html.clear();
  ++result_links_serial;
  drop_result_ids_locked();
  batch_sliders = SliderValues();
  search_sliders = SliderValues();
  clear_gps_cache_locked();
  authors_.clear();
  authors_read_ = false;
  orphans_ = -1;
  followed_chain_ = false;
  followed_images_.clear();
  content_stamp_.mark();
}

namespace {

// The ids of `pick` over the states before and after a write, ascending,
// once each.
template <typename Pick>
std::vector<int64_t> touched(const ContentEditFacts& facts, Pick pick) {
  std::vector<int64_t> ids;
  for (const auto* states : {&facts.before, &facts.after})
    for (const ImageState& state : *states) {
      const std::vector<int64_t>& some = pick(state);
      ids.insert(ids.end(), some.begin(), some.end());
    }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Whether the write may have changed the tag links of an image of `ids`:
// one it named whose links differ before and after.
bool links_changed_among(const ContentEditFacts& facts, const std::vector<std::string>& ids) {
  if (facts.before.size() != facts.after.size()) return true;
  std::vector<std::string> changed;
  for (size_t i = 0; i < facts.before.size(); ++i) {
    const ImageState& before = facts.before[i];
    const ImageState& after = facts.after[i];
    if (before.id != after.id) return true;
    if (before.tags != after.tags) changed.push_back(std::to_string(before.id));
  }
  // Each id is looked for among a listing of up to 10,000: a few only.
  if (changed.size() > 16) return true;
  for (const std::string& id : ids)
    if (std::find(changed.begin(), changed.end(), id) != changed.end()) return true;
  return false;
}

// Whether a listing reads the same ids after the write: a write of album
// rows alone (a move, a name, a cover) reaches no listing but an album's,
// through the order its own row may hold.
bool listing_unchanged_by(const IndexQuery& query, const ContentEditFacts& facts) {
  if (facts.tables != kAlbumsTable || !facts.before.empty() || !facts.after.empty()) return false;
  if (query.search == "q" || listing_kind(query) != ListingKind::kAlbum) return true;
  int64_t album = 0;
  if (facts.album_rows.many || !parse_id(query.category, &album)) return false;
  return !std::binary_search(facts.album_rows.ids.begin(), facts.album_rows.ids.end(), album);
}

// The rank of an album as the album statements order by it; false when it
// is not a plain integer (then only the engine orders it).
bool album_rank(const CategoryRecord& album, int64_t* rank) { return parse_id(album.rank, rank); }

// Reads the few albums `ids` again into `albums` (kept in rank order), with
// the counts they held (new ones counted); false when only a read of every
// row can place them (a rank shared or not an integer) or a read failed.
bool refresh_album_rows(sqlite3* db, const std::vector<int64_t>& ids,
                        std::vector<CategoryRecord>* albums) {
  std::vector<CategoryRecord> rows;
  if (gallery_db().get_category_rows(&rows, &ids) != SQLITE_OK) return false;
  for (CategoryRecord& row : rows) {
    int64_t id = 0;
    if (!parse_id(row.id, &id)) return false;
    const auto old = std::find_if(albums->begin(), albums->end(),
                                  [&](const CategoryRecord& a) { return a.id == row.id; });
    if (old != albums->end()) {
      row.image_count = old->image_count;
      row.date_available = old->date_available;
    } else if (read_album_counts(db, id, &row.image_count, &row.date_available) != SQLITE_OK) {
      return false;
    }
  }
  std::erase_if(*albums, [&](const CategoryRecord& a) {
    int64_t id = 0;
    return parse_id(a.id, &id) && std::binary_search(ids.begin(), ids.end(), id);
  });
  for (CategoryRecord& row : rows) {
    int64_t rank = 0, other = 0;
    if (!album_rank(row, &rank)) return false;
    const auto at = std::lower_bound(albums->begin(), albums->end(), rank,
                                     [&](const CategoryRecord& a, int64_t r) {
                                       return album_rank(a, &other) ? other < r : true;
                                     });
    // Strictly between its neighbours, or only the engine can say.
    if (at != albums->end() && (!album_rank(*at, &other) || other == rank)) return false;
    if (at != albums->begin() && (!album_rank(*(at - 1), &other) || other >= rank)) return false;
    albums->insert(at, std::move(row));
  }
  return true;
}

// The places in `tags` of the tags `ids` (ascending ids), ascending; a tag
// not found has none.
std::vector<size_t> places_of(const std::vector<TagRecord>& tags, const std::vector<int64_t>& ids) {
  std::vector<size_t> places;
  for (size_t place = 0; place < tags.size() && places.size() < ids.size(); ++place) {
    int64_t id = 0;
    if (parse_id(tags[place].id, &id) && std::binary_search(ids.begin(), ids.end(), id))
      places.push_back(place);
  }
  return places;
}

// Reads the few tags `ids` again into `tags` (kept in name order), with the
// counts they held (new ones counted); false when only a read of every row
// can place them (a name shared or empty) or a read failed.
bool refresh_tag_rows(sqlite3* db, const std::vector<int64_t>& ids, std::vector<TagRecord>* tags) {
  std::vector<TagRecord> rows;
  if (read_tag_rows(db, &rows, &ids) != SQLITE_OK) return false;
  for (TagRecord& row : rows) {
    int64_t id = 0;
    if (!parse_id(row.id, &id) || row.name.empty()) return false;
    const auto old = std::find_if(tags->begin(), tags->end(),
                                  [&](const TagRecord& t) { return t.id == row.id; });
    if (old != tags->end()) {
      row.nb = old->nb;
    } else if (count_tag_links(db, id, &row.nb) != SQLITE_OK) {
      return false;
    }
  }
  std::erase_if(*tags, [&](const TagRecord& t) {
    int64_t id = 0;
    return parse_id(t.id, &id) && std::binary_search(ids.begin(), ids.end(), id);
  });
  for (TagRecord& row : rows) {
    const auto at =
        std::lower_bound(tags->begin(), tags->end(), row.name,
                         [](const TagRecord& t, const std::string& n) { return t.name < n; });
    if (at != tags->end() && at->name == row.name) return false;
    tags->insert(at, std::move(row));
  }
  return true;
}

}  // namespace

bool GalleryState::follow_albums_locked(const ContentEditFacts& facts) {
  sqlite3* const db = image_db().handle();
  // Changed in place: a failure leaves them stale, read again on next use.
  std::vector<CategoryRecord>& albums = categories_;
  const bool few = !facts.album_rows.many;
  if ((facts.tables & kAlbumsTable) != 0 && few &&
      refresh_album_rows(db, facts.album_rows.ids, &albums)) {
    for (CategoryRecord& album : albums) album.subalbum_image_count = album.subalbum_count = 0;
  } else if ((facts.tables & kAlbumsTable) != 0) {
    // The rows again (a few thousand, no link read), with the counts kept.
    std::vector<CategoryRecord> rows;
    if (gallery_db().get_category_rows(&rows) != SQLITE_OK) return false;
    std::unordered_map<std::string, const CategoryRecord*> kept;
    kept.reserve(albums.size());
    for (const CategoryRecord& album : albums) kept.emplace(album.id, &album);
    for (CategoryRecord& album : rows) {
      const auto found = kept.find(album.id);
      int64_t id = 0;
      if (found != kept.end()) {
        album.image_count = found->second->image_count;
        album.date_available = found->second->date_available;
      } else if (!parse_id(album.id, &id) ||
                 read_album_counts(db, id, &album.image_count, &album.date_available) !=
                     SQLITE_OK) {
        return false;
      }
    }
    albums = std::move(rows);
  } else {
    for (CategoryRecord& album : albums) album.subalbum_image_count = album.subalbum_count = 0;
  }
  if ((facts.tables & (kImagesTable | kImageAlbumsTable)) != 0) {
    const std::vector<int64_t> linked =
        touched(facts, [](const ImageState& s) -> const std::vector<int64_t>& { return s.albums; });
    for (CategoryRecord& album : albums) {
      int64_t id = 0;
      if (!parse_id(album.id, &id) || !std::binary_search(linked.begin(), linked.end(), id))
        continue;
      if (read_album_counts(db, id, &album.image_count, &album.date_available) != SQLITE_OK)
        return false;
    }
  }
  sum_category_tree(&albums);
  return true;
}

void GalleryState::follow_image_counts_locked(const ContentEditFacts& facts) {
  int in_album = 0, orphans = 0;
  for (size_t i = 0; i < facts.before.size() && i < facts.after.size(); ++i) {
    const ImageState& was = facts.before[i];
    const ImageState& is = facts.after[i];
    in_album += (is.exists && is.linked) - (was.exists && was.linked);
    orphans += (is.exists && !is.linked) - (was.exists && !was.linked);
  }
  if (!categories_.empty()) in_album_count_ += in_album;
  if (orphans_ == -1) return;
  // "not in" over links that hold a NULL image finds no image at all.
  Statement null_link(image_db().handle(),
                      "select 1 from _image_category where image_id is null limit 1");
  if (null_link.step() != SQLITE_DONE) {
    orphans_ = -1;  // counted again
  } else {
    orphans_ += orphans;
  }
}

// Changes of the tag cache whose places are kept, for the menubars that
// follow it.
constexpr size_t kLoggedTagChanges = 8;

bool GalleryState::follow_tags(const ContentEditFacts& facts, bool* changed) {
  sqlite3* const db = image_db().handle();
  const bool rows_written = (facts.tables & kTagsTable) != 0;
  *changed = rows_written;
  // The places of the rows written before and after, while every other tag
  // keeps its order: the menubars then take in only those.
  const std::vector<int64_t>& written = facts.tag_rows.ids;
  const bool few = rows_written && !facts.tag_rows.many;
  std::vector<size_t> places;
  if (few) places = places_of(tags, written);
  const size_t count_before = tags.size();
  TagChange change{kNoTagArrived, {}};
  bool change_known = !rows_written;
  if (few && refresh_tag_rows(db, written, &tags)) {
    // The rows read again took their places among the others, which kept
    // their order: known when each written row is where it was, or when
    // one came and the others are where they were around it.
    change.places = places_of(tags, written);
    if (change.places.size() == written.size() && tags.size() == count_before) {
      change_known = change.places == places;
    } else if (change.places.size() == written.size() && tags.size() == count_before + 1 &&
               places.size() + 1 == written.size()) {
      for (const size_t arrived : change.places) {
        std::vector<size_t> moved_on;
        for (const size_t place : places) moved_on.push_back(place < arrived ? place : place + 1);
        moved_on.insert(std::lower_bound(moved_on.begin(), moved_on.end(), arrived), arrived);
        if (moved_on != change.places) continue;
        change.arrived = arrived;
        change_known = true;
        break;
      }
    }
  } else if (rows_written) {
    // The rows again (names may have changed, tags come and go), with the
    // counts kept.
    std::vector<TagRecord> fresh;
    if (read_tag_rows(db, &fresh) != SQLITE_OK) return false;
    std::unordered_map<std::string, int32_t> counts;
    counts.reserve(tags.size());
    for (const TagRecord& tag : tags) counts.emplace(tag.id, tag.nb);
    for (TagRecord& tag : fresh) {
      const auto found = counts.find(tag.id);
      int64_t id = 0;
      if (found != counts.end()) {
        tag.nb = found->second;
      } else if (!parse_id(tag.id, &id) || count_tag_links(db, id, &tag.nb) != SQLITE_OK) {
        return false;
      }
    }
    tags = std::move(fresh);
  }
  // Else tags may have come, gone or moved anywhere.
  if (!change_known) note_tags_change(nullptr);
  const std::vector<int64_t> linked =
      touched(facts, [](const ImageState& s) -> const std::vector<int64_t>& { return s.tags; });
  std::vector<size_t> counted;  // the places whose count changed
  for (size_t place = 0; !linked.empty() && place < tags.size(); ++place) {
    TagRecord& tag = tags[place];
    int64_t id = 0;
    if (!parse_id(tag.id, &id) || !std::binary_search(linked.begin(), linked.end(), id)) continue;
    const int32_t before = tag.nb;
    if (count_tag_links(db, id, &tag.nb) != SQLITE_OK) {
      note_tags_change(nullptr);
      return false;
    }
    if (tag.nb != before) counted.push_back(place);
  }
  *changed = *changed || !counted.empty();
  if (!change_known) return true;
  change.places.insert(change.places.end(), counted.begin(), counted.end());
  std::sort(change.places.begin(), change.places.end());
  change.places.erase(std::unique(change.places.begin(), change.places.end()), change.places.end());
  if (!change.places.empty() || change.arrived != kNoTagArrived) note_tags_change(&change);
  return true;
}

void GalleryState::note_tags_change(const TagChange* change) {
  ++tags_serial_;
  if (change == nullptr) {
    tags_log_.clear();
    tags_known_from_ = tags_serial_;
    return;
  }
  tags_log_.emplace_back(tags_serial_, *change);
  if (tags_log_.size() > kLoggedTagChanges) {
    tags_known_from_ = tags_log_.front().first;
    tags_log_.erase(tags_log_.begin());
  }
}

bool GalleryState::tag_changes_since(uint64_t since, std::vector<TagChange>* changes) const {
  changes->clear();
  if (since < tags_known_from_ || since > tags_serial_) return false;
  for (const auto& [serial, change] : tags_log_)
    if (serial > since) changes->push_back(change);
  return true;
}

bool GalleryState::follow_authors_locked(const ContentEditFacts& facts) {
  std::vector<std::string> names;
  for (const auto* states : {&facts.before, &facts.after})
    for (const ImageState& state : *states)
      if (state.has_author && !state.author.empty()) names.push_back(state.author);
  for (const std::string& name : names) {
    int count = 0;
    if (count_author_images(image_db().handle(), name, &count) != SQLITE_OK) return false;
    if (count > 0) {
      authors_[name] = count;
    } else {
      authors_.erase(name);
    }
  }
  return true;
}

void GalleryState::follow_edit(const ContentEditFacts& facts) {
  MutexLock guard(lock);
  // Followed only from where the caches were fresh.
  if (!content_stamp_.read_at(facts.from_generation) || !facts.whole || !facts.followable()) return;
  const bool images_written = (facts.tables & kImagesTable) != 0;
  bool done = true;
  if (!categories_.empty()) done = follow_albums_locked(facts);
  if (done) follow_image_counts_locked(facts);
  bool tags_changed = true;
  if (done && !tags.empty()) done = follow_tags(facts, &tags_changed);
  if (done && authors_read_ && images_written) done = follow_authors_locked(facts);
  if (!done) return;  // stale: all of it is read again
  // The menu of every tag is made of the tags alone: a write that left
  // them as they were (an album moved, say) keeps it.
  if (tags_changed) all_tags_html.clear();
  if (result_tags_html.empty() || !result_ids_read_ || links_changed_among(facts, result_ids_))
    ++result_links_serial;
  result_tags_html.clear();
  if (!result_ids_read_ || !listing_unchanged_by(result_query, facts)) drop_result_ids_locked();
  if (images_written) {
    batch_sliders = SliderValues();
    search_sliders = SliderValues();
    clear_gps_cache_locked();
  }
  note_followed_locked(facts);
  content_stamp_.mark_at(facts.to_generation);
}

// Enough for any batch edit of a page of images; a longer chain is read
// anew.
constexpr size_t kFollowedImages = 4096;

void GalleryState::note_followed_locked(const ContentEditFacts& facts) {
  if (!followed_chain_ || followed_to_ != facts.from_generation) {
    followed_chain_ = true;
    followed_from_ = facts.from_generation;
    followed_images_.clear();
    followed_many_ = false;
  }
  followed_to_ = facts.to_generation;
  if (followed_many_) return;
  const std::vector<int64_t> named = facts.image_ids();
  std::vector<int64_t> merged;
  merged.reserve(followed_images_.size() + named.size());
  std::set_union(followed_images_.begin(), followed_images_.end(), named.begin(), named.end(),
                 std::back_inserter(merged));
  followed_images_ = std::move(merged);
  if (followed_images_.size() > kFollowedImages) {
    followed_many_ = true;
    followed_images_.clear();
  }
}

bool GalleryState::images_unwritten_since(const ContentStamp& since,
                                          const std::vector<int64_t>& ids) {
  MutexLock guard(lock);
  if (!since.marked()) return false;
  if (since.generation() == content_generation()) return true;
  if (!followed_chain_ || followed_many_ || followed_to_ != content_generation() ||
      since.generation() < followed_from_ || since.generation() > followed_to_)
    return false;
  for (const int64_t id : ids)
    if (std::binary_search(followed_images_.begin(), followed_images_.end(), id)) return false;
  return true;
}

std::vector<GpsPoint> GalleryState::cached_gps_points() {
  MutexLock guard(lock);
  drop_stale_caches_locked();
  if (!gps_read_) {
    gps_points_.clear();
    image_db().get_gps_images(&gps_points_);
    gps_read_ = true;
  }
  return gps_points_;
}

std::map<std::string, int> GalleryState::cached_authors() {
  MutexLock guard(lock);
  drop_stale_caches_locked();
  if (!authors_read_) {
    authors_.clear();
    image_db().get_image_authors(&authors_);
    authors_read_ = true;
  }
  return authors_;
}

int GalleryState::clear_tag_caches() {
  tags.clear();
  note_tags_change(nullptr);
  result_tags_html.clear();
  all_tags_html.clear();
  return 0;
}

int GalleryState::clear_search_cache() {
  {
    MutexLock guard(lock);
    drop_result_ids_locked();
  }
  result_tags_html.clear();
  return 0;
}

int GalleryState::clear_slider_values() {
  MutexLock guard(lock);
  batch_sliders.creation_days.clear();
  search_sliders.creation_days.clear();
  // Images came or went: so may GPS cells.
  clear_gps_cache_locked();
  return 0;
}

void GalleryState::clear_gallery_caches() {
  const std::string shown = shown_database_identity();
  sqlite3* const handle = image_db().handle();
  {
    MutexLock guard(lock);
    // Put aside only what nothing has written to since it was read: a
    // change behind the caches' back is read afresh next time.
    if (!caches_database_.empty() && caches_database_ != shown && content_stamp_.fresh(handle)) {
      ShelvedCaches& left = shelf_[caches_database_];
      left.categories = std::move(categories_);
      left.in_album_count = in_album_count_;
      left.tags = std::move(tags);
      left.all_tags_html = std::move(all_tags_html);
      left.batch_sliders = std::move(batch_sliders);
      left.search_sliders = std::move(search_sliders);
      left.gps_points = std::move(gps_points_);
      left.gps_read = gps_read_;
      left.authors = std::move(authors_);
      left.authors_read = authors_read_;
      left.stamp = content_stamp_;
    }
    forget_content_views_locked();
    const auto found = shelf_.find(shown);
    if (found != shelf_.end()) {
      ShelvedCaches& kept = found->second;
      // Given back unless anything was written since it was put aside (the
      // switch may have re-dated the images for another time zone, say);
      // the same database asked for again without a switch reads afresh.
      if (caches_database_ != shown && kept.stamp.fresh(handle)) {
        categories_ = std::move(kept.categories);
        in_album_count_ = kept.in_album_count;
        tags = std::move(kept.tags);
        note_tags_change(nullptr);
        all_tags_html = std::move(kept.all_tags_html);
        batch_sliders = std::move(kept.batch_sliders);
        search_sliders = std::move(kept.search_sliders);
        gps_points_ = std::move(kept.gps_points);
        gps_read_ = kept.gps_read;
        authors_ = std::move(kept.authors);
        authors_read_ = kept.authors_read;
        content_stamp_ = kept.stamp;
      }
      shelf_.erase(found);
    }
    caches_database_ = shown;
  }
  result_tags_html.clear();
  clear_search_cache();
}

int GalleryState::load_favorites() {
  favorites.clear();
  gallery_db().get_favorites(user, &favorites);
  return 0;
}

int GalleryState::load_gallery_settings() {
  title.clear();
  display = "thumb";
  time_zone_bias = 0;
  max_file_size = 200;
  std::vector<ConfigEntry> entries;
  gallery_db().get_configs({"gallery_title", "display", "time_zone_bias", "maxFileSize"}, &entries);
  for (const ConfigEntry& entry : entries) {
    if (entry.param == "gallery_title")
      title = entry.value;
    else if (entry.param == "display")
      display = entry.value;
    else if (entry.param == "maxFileSize")
      max_file_size = leading_int(entry.value);
    else if (entry.param == "time_zone_bias")
      time_zone_bias = leading_int(entry.value);
  }
  if (title.empty()) title = gallery == "private" ? "Private Gallery" : "Orvandel";
  if (language.empty()) {
    language = "en";
    char lcid[16];
    snprintf(lcid, sizeof lcid, "0x%04X", static_cast<unsigned>(platform::user_ui_language()));
    std::vector<LanguageRecord> languages;
    gallery_db().get_Language(lcid, &languages);
    if (!languages.empty()) language = languages.front().id;
  }
  std::string order_text;
  image_db().refresh_orderby(&order_text);
  default_order.clear();
  std::vector<std::string> pieces;
  split_string(",", true, "", &pieces, order_text);
  if (!pieces.empty()) default_order = pieces.front();
  return 0;
}

void GalleryState::fill_categories_locked() {
  drop_stale_caches_locked();
  if (categories_.empty()) {
    // Read ahead as the gallery opened (first_reads.h), or read now.
    const std::string database = shown_database_identity();
    const uint64_t now = content_generation();
    if (!first_albums().take(database, now, &categories_)) {
      categories_.clear();
      gallery_db().get_categories("", &categories_);
      sum_category_tree(&categories_);
    }
    if (!first_in_album_count().take(database, now, &in_album_count_))
      image_db().get_nb_cat_images(&in_album_count_);
  }
}

std::vector<CategoryRecord> GalleryState::cached_categories() {
  MutexLock guard(lock);
  fill_categories_locked();
  return categories_;
}

int GalleryState::in_album_count() {
  MutexLock guard(lock);
  fill_categories_locked();
  return in_album_count_;
}

void GalleryState::fill_tags() {
  drop_stale_caches();
  if (!tags.empty()) return;
  // Read ahead as the gallery opened (first_reads.h), or read now.
  if (!first_tags().take(shown_database_identity(), content_generation(), &tags)) {
    tags.clear();
    gallery_db().get_tags("", &tags);
  }
  note_tags_change(nullptr);
}

std::vector<TagRecord> GalleryState::cached_tags() {
  fill_tags();
  return tags;
}

void GalleryState::fill_result_ids_locked() {
  drop_stale_caches_locked();
  // A listing without images is as much an answer as any other: it is not
  // asked for again until the listing changes.
  if (!result_ids_read_) {
    std::vector<std::string> ids;
    std::vector<int64_t> numbers;
    bool as_numbers = false;
    if (result_query.search == "q") {
      image_db().get_search_image_ids(result_query, criteria, &ids);
    } else {
      image_db().get_image_ids(result_query, &ids, &numbers, &as_numbers);
    }
    // The ids read again as they were keep their texts and their serial:
    // what was made of them holds.
    if (!as_numbers) {
      if (!result_numbers_.empty() || ids != result_ids_) {
        result_ids_ = std::move(ids);
        ++result_ids_serial_;
      }
      result_numbers_.clear();
    } else if (numbers != result_numbers_ || result_ids_.size() != numbers.size()) {
      result_ids_.clear();
      result_ids_.reserve(numbers.size());
      for (const int64_t id : numbers) result_ids_.push_back(std::to_string(id));
      result_numbers_ = std::move(numbers);
      ++result_ids_serial_;
    }
    result_ids_read_ = true;
  }
  result_count_ = static_cast<int>(result_ids_.size());
}

void GalleryState::drop_result_ids_locked() {
  result_ids_read_ = false;
  result_count_ = 0;
  // The ids stay, unused, for the next read to compare with.
}

std::vector<std::string> GalleryState::current_image_ids() {
  MutexLock guard(lock);
  fill_result_ids_locked();
  return result_ids_;
}

std::vector<std::string> GalleryState::current_image_ids(int64_t start, size_t count) {
  MutexLock guard(lock);
  fill_result_ids_locked();
  if (start < 0 || static_cast<uint64_t>(start) >= result_ids_.size()) return {};
  const auto first = result_ids_.begin() + static_cast<ptrdiff_t>(start);
  const size_t rest = result_ids_.size() - static_cast<size_t>(start);
  return std::vector<std::string>(first, first + static_cast<ptrdiff_t>(std::min(count, rest)));
}

int GalleryState::current_image_count() {
  MutexLock guard(lock);
  fill_result_ids_locked();
  return result_count_;
}

void GalleryState::set_gallery_and_user(const std::string& name, const std::string& new_user) {
  gallery = name;
  user = new_user;
}

int GalleryState::orphan_count() {
  drop_stale_caches();
  if (orphans_ == -1) image_db().count_orphan_images(&orphans_);
  return orphans_;
}

void GalleryState::forget_file_key() {
  if (!file_key.empty()) explicit_bzero(file_key.data(), file_key.size());
  file_key.clear();
  file_key.shrink_to_fit();
  file_cipher().wipe_file_cipher();
}

std::string shown_database_identity() { return database_file_identity(image_db().handle()); }

GalleryState& gallery_state() {
  static GalleryState state;
  return state;
}

}  // namespace gallery
