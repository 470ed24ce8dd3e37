#include "storage/listing_sql.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <utility>

#include "base/decimal.h"
#include "base/string_util.h"
#include "storage/author_list.h"
#include "storage/calendar_params.h"
#include "storage/row_reader.h"
#include "storage/statement.h"

namespace gallery {

// Appends fixed fragments, formatted integers and parameters to a ListingSql.
// It lives only in this file, so no other code can put text into one.
class ListingSqlWriter {
 public:
  ListingSqlWriter& text(std::string_view fixed) {
    out_.sql_.append(fixed);
    return *this;
  }
  ListingSqlWriter& integer(int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.sql_.append(buffer, result.ptr);
    return *this;
  }
  // "1,2,3": the ids as integers.
  ListingSqlWriter& integers(const IdList& ids) {
    for (size_t i = 0; i < ids.size(); ++i) {
      if (i > 0) text(",");
      integer(ids[i]);
    }
    return *this;
  }
  // Adds a parameter and returns its number.
  int add_text(std::string value) {
    SqlValue v;
    v.kind = SqlValue::Kind::kText;
    v.text = std::move(value);
    out_.params_.push_back(std::move(v));
    return static_cast<int>(out_.params_.size());
  }
  int add_double(double value) {
    SqlValue v;
    v.kind = SqlValue::Kind::kDouble;
    v.double_value = value;
    out_.params_.push_back(std::move(v));
    return static_cast<int>(out_.params_.size());
  }
  // "?n": a reference to parameter n.
  ListingSqlWriter& param(int number) {
    text("?");
    return integer(number);
  }
  // Appends another builder's text with its parameters. Only valid while
  // this one has none of its own, so that the numbers stay the same.
  ListingSqlWriter& embed(const ListingSql& inner) {
    out_.sql_.append(inner.sql_);
    out_.params_.insert(out_.params_.end(), inner.params_.begin(), inner.params_.end());
    return *this;
  }
  ListingSql take() { return std::move(out_); }

 private:
  ListingSql out_;
};

namespace {

constexpr const char kInAnyAlbum[] = "EXISTS (SELECT 1 from _image_category where image_id=a.id)";
constexpr const char kLatestPostingDay[] =
    "date_metadata_update = (select date_metadata_update from _images where id="
    "(SELECT max(id) FROM _images ))";
constexpr const char kNoTagCondition[] = "a.id not in (select b.image_id from _image_tag b)";
// "The image is a favorite of user ?n", each image once. Followed by the
// parameter and ")".
constexpr const char kFavoriteOf[] =
    "a.id in (select b.image_id from _favorites b where b.user_id = ";
// "Most visited" in the listing and in its calendar alike.
constexpr const char kMostVisitedCondition[] = "a.hit>0";
constexpr const char kEscape[] = " escape '\\'";
// "The image has a tag whose name is like ?n": the matching tags first, then
// their links through the tag index, so the link table is never scanned.
// Followed by the parameter, kEscape and "))".
constexpr const char kTagNamed[] =
    "a.id in (select b.image_id from _image_tag b where b.tag_id in "
    "(select c.id from _tags c where c.name like ";
// The same condition read from the image's own links, for an image already
// found otherwise. Followed by the parameter, kEscape and ")".
constexpr const char kOwnTagNamed[] =
    "EXISTS (select 1 from _image_tag b, _tags c where b.image_id = a.id and c.id = b.tag_id"
    " and c.name like ";

bool is_set(const std::string& field) { return !field.empty(); }

// The words of a search text: split at blanks, empty words dropped.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  split_string(" ", true, "", &words, text);
  return words;
}

// Tag ids of a form field: split at ",", "~" taken off both ends of each.
IdList framed_tag_ids(const std::string& field) {
  std::vector<std::string> parts;
  split_string(",", true, "", &parts, field);
  std::string joined;
  for (std::string& part : parts) {
    trim_chars("~", &part);
    if (!joined.empty()) joined.push_back(',');
    joined += part;
  }
  return parse_id_list(joined);
}

// " and ..." keeping the images that carry any (OR) or every (AND) one of
// the tags; nothing for an empty list.
void write_tag_condition(ListingSqlWriter* w, const IdList& tags, bool any) {
  if (tags.empty()) {
    w->text(" and 0 ");
  } else if (any) {
    w->text(" and a.id in (select b.image_id from _image_tag b where b.tag_id in (")
        .integers(tags)
        .text(")) ");
  } else {
    for (int64_t tag : tags)
      w->text(" and a.id in (select b.image_id from _image_tag b where b.tag_id = ")
          .integer(tag)
          .text(") ");
  }
}

// "column in (1,2,3)", or "0" (nothing) for an empty list.
void write_id_in(ListingSqlWriter* w, std::string_view column, const IdList& ids) {
  if (ids.empty()) {
    w->text("0");
    return;
  }
  w->text(column).text(" in (").integers(ids).text(")");
}

// The column of the calendar: posting day when `posted_list` is set.
const char* day_column(const IndexQuery& query) {
  return is_set(query.posted_list) ? "a.date_metadata_update" : "a.date_creation_day";
}

// The week= condition: the stored day's UTC weekday. A value that is no
// weekday number can never match one, so it selects nothing.
void write_week_condition(ListingSqlWriter* w, const IndexQuery& query) {
  const CalendarParams params = read_calendar_params(query);
  if (params.week.empty()) return;
  if (!params.has_weekday()) {
    w->text(" and 0 ");
    return;
  }
  w->text(" and strftime('%w', date(").text(day_column(query)).text(",'unixepoch')) = '");
  w->text(params.week).text("'");  // one digit from the set checked above
}

// The calendar period [posted_start, posted_end) on the calendar's day column.
// It belongs to calendar views only: elsewhere no period is shown (no
// calendar title, and the navigation bar drops "posted="), and the album's
// title counts all its images, so a stray "posted=" must not filter.
bool has_calendar_period(const IndexQuery& query) {
  return is_set(query.posted_start) && (is_set(query.posted_list) || is_set(query.created_list));
}

void write_posted_range(ListingSqlWriter* w, const IndexQuery& query) {
  const char* column = day_column(query);
  w->text(" and ").text(column).text(" >= ").integer(leading_int64(query.posted_start));
  w->text(" and ").text(column).text(" < ").integer(leading_int64(query.posted_end)).text(" ");
}

// A one-degree GPS cell at the corner (longitude, latitude), read as single
// precision numbers like the place links write them.
void write_gps_cell(ListingSqlWriter* w, const IndexQuery& query) {
  const double x = static_cast<float>(leading_double(query.longitude));
  const double y = static_cast<float>(leading_double(query.latitude));
  const int x0 = w->add_double(x);
  const int x1 = w->add_double(x + 1);
  const int y0 = w->add_double(y);
  const int y1 = w->add_double(y + 1);
  w->text(" and a.longitude >= ").param(x0).text(" and a.longitude < ").param(x1);
  w->text(" and a.latitude >= ").param(y0).text(" and a.latitude < ").param(y1);
  w->text(" and ").text(kImageHasPosition).text(" ");
}

// The quick search: every word in the author, file name, comment, name or a
// tag name of the image.
//
// A word in `indexed` (one the trigram index holds for few images) first
// narrows the images to those whose texts hold its trigrams, case folded:
// a superset of what the ASCII-only case folding of LIKE matches, so the
// LIKE conditions still decide and the result is the same as without the
// index; the few candidates are then all that is read. A common word keeps
// the plain LIKE, as the listing's order index finds a block of it sooner;
// beside a rare word, it asks only the candidates' own tags, where the list
// of every image with a tag so named would be built first.
void write_quick_search(ListingSqlWriter* w, const std::string& q,
                        const std::vector<std::string>& indexed) {
  const std::vector<std::string> words = words_of(q);
  const bool narrowed_by_one = std::any_of(words.begin(), words.end(), [&](const std::string& s) {
    return std::find(indexed.begin(), indexed.end(), s) != indexed.end();
  });
  for (const std::string& word : words) {
    const int n = w->add_text(like_pattern(word));
    const bool narrowed = std::find(indexed.begin(), indexed.end(), word) != indexed.end();
    w->text(" and (");
    if (narrowed) {
      const int m = w->add_text(trigram_phrase(word));
      w->text("(a.id in (select rowid from _images_search where _images_search match ")
          .param(m)
          .text(") and (");
    }
    w->text("a.author like ").param(n).text(kEscape);
    w->text(" or a.file like ").param(n).text(kEscape);
    w->text(" or a.comment like ").param(n).text(kEscape);
    w->text(" or a.name like ").param(n).text(kEscape);
    if (narrowed) w->text("))");
    if (narrowed || !narrowed_by_one)
      w->text(" or ").text(kTagNamed).param(n).text(kEscape).text(")) )");
    else
      w->text(" or ").text(kOwnTagNamed).param(n).text(kEscape).text(") )");
  }
}

// The characters of a UTF-8 text as the trigram index reads them: a lead
// byte with the continuation bytes that follow it, or any other byte alone.
size_t utf8_characters(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c >= 0xc0)
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
  }
  return count;
}

void write_fields(ListingSqlWriter* w, const IndexQuery& query, int mode) {
  if (mode == kListingIds) {
    w->text(" a.id");
  } else if (is_set(query.posted_list)) {
    w->text(" date_metadata_update, count( a.id)");
  } else {
    w->text(" date_creation_day, count( a.id)");
  }
}

// The condition every ordinary listing adds: the recent albums, the weekday
// and the calendar period.
void write_listing_condition(ListingSqlWriter* w, const IndexQuery& query, int mode,
                             ListingKind kind, const ListingLookups& lookups) {
  if (is_set(query.recent_cats)) {
    if (kind == ListingKind::kAlbum) {
      w->text(" and ");
      write_id_in(w, "b.category_id", lookups.recent_album_ids);
      w->text(" ");
    } else if (lookups.recent_album_ids.empty()) {
      w->text(" and 0 ");
    } else {
      w->text(" and a.id in (select image_id from _image_category where category_id in (")
          .integers(lookups.recent_album_ids)
          .text(")) ");
    }
  }
  write_week_condition(w, query);
  if (has_calendar_period(query) && mode != kListingDayCounts) write_posted_range(w, query);
}

// The order of a listing: the sort code, else the listing's own fallback,
// else the gallery's default order; none for day counts.
struct ListingOrder {
  int mode = kListingIds;
  std::string sort;           // the sort code's clause; "" for none
  std::string default_order;  // the gallery's default order, its rank criterion the image id

  void write(ListingSqlWriter* w, const char* fallback) const {
    if (mode == kListingDayCounts) return;
    if (!sort.empty())
      w->text(sort);
    else if (fallback != nullptr)
      w->text(fallback);
    else
      w->text(default_order);
  }
};

ListingOrder listing_order(const IndexQuery& query, int mode, const ListingLookups& lookups) {
  ListingOrder order;
  order.mode = mode;
  std::string code = query.image_order;
  if (is_set(query.recent_pics) && (code.empty() || code == "0")) code = "7";
  image_order_clause(&order.sort, code);
  order.default_order = order_by_clause(lookups.default_order, "a.id");
  return order;
}

// An album's images: the album's condition and its own order.
void write_album_listing(ListingSqlWriter* w, const IndexQuery& query, int mode,
                         const ListingLookups& lookups, const ListingOrder& order) {
  int64_t album = 0;
  w->text(", _image_category b where a.id=b.image_id and ");
  if (parse_id(query.category, &album))
    w->text("b.category_id = ").integer(album);
  else
    w->text("0");
  w->text(" ");
  write_listing_condition(w, query, mode, ListingKind::kAlbum, lookups);
  if (mode == kListingDayCounts) return;
  if (query.query == "rank") {
    w->text("  order by b.rank asc ");  // the album-order page of the administration
  } else if (!order.sort.empty()) {
    w->text(order.sort);
  } else if (!lookups.album_order.empty()) {
    // An album's own order names its manual position "rank".
    w->text(order_by_clause(lookups.album_order, "b.rank"));
  } else {
    // The gallery's default order, its rank criterion the album's rank.
    w->text(order_by_clause(lookups.default_order, "b.rank"));
  }
}

// What follows "from _images a" for the listings that share the condition
// of every ordinary listing: their own condition, then their order.
void write_listing_selection(ListingSqlWriter* w, const IndexQuery& query, int mode,
                             ListingKind kind, const ListingLookups& lookups,
                             const ListingOrder& order) {
  switch (kind) {
    case ListingKind::kList: {
      IdList ids = query.list == "1" ? lookups.random_ids : parse_id_list(query.list);
      w->text(" where ");
      write_id_in(w, "a.id", ids);
      write_listing_condition(w, query, mode, kind, lookups);
      w->text("  ");
      order.write(w, nullptr);
      break;
    }
    case ListingKind::kFavorites:
      // The favorites of the user the listing is shown to, each image once.
      w->text(" where ").text(kFavoriteOf);
      w->param(w->add_text(lookups.favorites_user)).text(")");
      write_listing_condition(w, query, mode, kind, lookups);
      order.write(w, nullptr);
      break;
    case ListingKind::kMostVisited:
      w->text(" where ").text(kMostVisitedCondition).text(" ");
      write_listing_condition(w, query, mode, kind, lookups);
      order.write(w, " order by a.hit desc, a.id asc ");
      break;
    case ListingKind::kRecentPics:
      w->text(" where 1=1 ");
      write_listing_condition(w, query, mode, kind, lookups);
      w->text(" and ").text(kLatestPostingDay).text(" ");
      order.write(w, " order by a.date_available desc ");
      break;
    case ListingKind::kNoTag:
      w->text(" where 1=1 ");
      write_listing_condition(w, query, mode, kind, lookups);
      w->text(" and ").text(kNoTagCondition).text(" ");
      order.write(w, " order by a.date_available desc ");
      break;
    case ListingKind::kGpsCell:
      w->text(" where 1=1 ");
      write_listing_condition(w, query, mode, kind, lookups);
      write_gps_cell(w, query);
      if (mode != kListingDayCounts && query.query == "1")
        w->text("order by random() limit 2 ");  // two random images of the cell
      else
        order.write(w, " order by a.date_available desc ");
      break;
    case ListingKind::kAlbum: write_album_listing(w, query, mode, lookups, order); break;
    case ListingKind::kTag: {
      int64_t tag = 0;
      w->text(" where ");
      if (parse_id(query.tags, &tag))
        w->text("a.id in (select image_id from _image_tag where tag_id = ").integer(tag).text(" )");
      else
        w->text("0");
      write_listing_condition(w, query, mode, kind, lookups);
      order.write(w, nullptr);
      break;
    }
    case ListingKind::kQuickSearch:
      w->text(" where ").text(kInAnyAlbum).text(" ");
      write_quick_search(w, query.q, lookups.indexed_words);
      write_listing_condition(w, query, mode, kind, lookups);
      order.write(w, nullptr);
      break;
    case ListingKind::kPostedCalendar:
      w->text(" where ").text(kInAnyAlbum).text(" ");
      write_listing_condition(w, query, mode, kind, lookups);
      order.write(w, " order by a.date_available desc ");
      break;
    case ListingKind::kCreatedCalendar:
      w->text(" where ").text(kInAnyAlbum).text(" ");
      write_listing_condition(w, query, mode, kind, lookups);
      order.write(w, " order by a.date_creation desc ");
      break;
    case ListingKind::kIdList:
    case ListingKind::kNone: break;
  }
}

}  // namespace

ListingKind listing_kind(const IndexQuery& query) {
  if (is_set(query.ids)) return ListingKind::kIdList;
  if (is_set(query.list)) return ListingKind::kList;
  if (is_set(query.favorites)) return ListingKind::kFavorites;
  if (is_set(query.most_visited)) return ListingKind::kMostVisited;
  if (is_set(query.recent_pics)) return ListingKind::kRecentPics;
  if (is_set(query.no_tag)) return ListingKind::kNoTag;
  if (is_set(query.longitude)) return ListingKind::kGpsCell;
  if (is_set(query.category)) return ListingKind::kAlbum;
  if (is_set(query.tags)) return ListingKind::kTag;
  if (is_set(query.q)) return ListingKind::kQuickSearch;
  if (is_set(query.posted_list)) return ListingKind::kPostedCalendar;
  if (is_set(query.created_list)) return ListingKind::kCreatedCalendar;
  return ListingKind::kNone;
}

ListingSql build_image_sql(const IndexQuery& query, int mode, const ListingLookups& lookups) {
  const ListingKind kind = listing_kind(query);
  if (kind == ListingKind::kNone || (mode != kListingIds && mode != kListingDayCounts))
    return ListingSql();

  const ListingOrder order = listing_order(query, mode, lookups);
  ListingSqlWriter w;
  w.text("select");
  write_fields(&w, query, mode);
  w.text(" from _images a");
  if (kind == ListingKind::kIdList) {
    // Exactly these images, in the engine's order.
    w.text(" where ");
    write_id_in(&w, "a.id", parse_id_list(query.ids));
    w.text(" ");
    return w.take();
  }
  write_listing_selection(&w, query, mode, kind, lookups, order);
  return w.take();
}

ListingSql build_filter_query(const IndexQuery& query, const SearchCriteria& criteria, int mode) {
  ListingSqlWriter w;
  if (mode == kListingCondition) {
    w.text(" where 1=1 ");
  } else {
    w.text("select ");
    if (mode == kListingIds)
      w.text(" a.id");
    else if (mode == kListingDayCounts)
      w.text(is_set(query.posted_list) ? "date_metadata_update, count(*)"
                                       : "date_creation_day, count(*)");
    w.text(" from _images a where 1=1 ");
  }

  // Words: each word searched in the chosen places; with "OR" any word in
  // one group, otherwise one group per word.
  struct Place {
    const std::string* on;
    const char* before;
    const char* after;
  };
  const Place places[] = {
      {&criteria.search_in_file, "a.file like ", ""},
      {&criteria.search_in_comment, "a.comment like ", ""},
      {&criteria.search_in_name, "a.name like ", ""},
      {&criteria.search_in_tags, kTagNamed, "))"},
  };
  const bool any_word = criteria.mode == "OR";
  bool has_place = false;
  for (const Place& p : places) has_place = has_place || *p.on == "1";
  bool group_open = false;
  // A word searched nowhere adds nothing.
  for (const std::string& word :
       has_place ? words_of(criteria.search_allwords) : std::vector<std::string>()) {
    const int n = w.add_text(like_pattern(word));
    bool first_in_group = !group_open;
    if (!group_open) {
      w.text(" and ( ");
      group_open = true;
    }
    for (const Place& p : places) {
      if (*p.on != "1") continue;
      if (!first_in_group) w.text(" or ");
      first_in_group = false;
      w.text(p.before).param(n).text(kEscape).text(p.after);
    }
    if (!any_word) {
      w.text(" ) ");
      group_open = false;
    }
  }
  if (group_open) w.text(" ) ");

  if (is_set(criteria.authors)) {
    const std::vector<std::string> names = split_author_names(criteria.authors);
    if (names.empty()) {
      w.text(" and 0 ");
    } else {
      w.text(" and a.author in ( ");
      for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) w.text(",");
        w.param(w.add_text(names[i]));
      }
      w.text(" ) ");
    }
  }

  if (is_set(criteria.tags) && (criteria.tag_mode == "OR" || criteria.tag_mode == "AND")) {
    write_tag_condition(&w, framed_tag_ids(criteria.tags), criteria.tag_mode == "OR");
  }

  if (is_set(criteria.cat_all)) {
    const IdList albums = parse_id_list(criteria.cat_all);
    w.text(" and ");
    if (albums.empty())
      w.text("0");
    else
      w.text("a.id in (select b.image_id from _image_category b where b.category_id in (")
          .integers(albums)
          .text("))");
    w.text(" ");
  }

  write_week_condition(&w, query);

  // A bound left at the slider's end is not applied; both bounds inclusive.
  const bool by_creation = criteria.date_type == "date_creation";
  const std::string& min = by_creation ? criteria.createdate_min : criteria.postdate_min;
  const std::string& min0 = by_creation ? criteria.createdate_min0 : criteria.postdate_min0;
  const std::string& max = by_creation ? criteria.createdate_max : criteria.postdate_max;
  const std::string& max0 = by_creation ? criteria.createdate_max0 : criteria.postdate_max0;
  const char* column = by_creation ? "a.date_creation_day" : "a.date_metadata_update";
  if (min != min0) {
    const int64_t t = parse_ymd_time(min);
    if (t != 0) w.text(" and ").text(column).text(" >= ").integer(t);
  }
  if (max != max0) {
    const int64_t t = parse_ymd_time(max);
    if (t != 0) w.text(" and ").text(column).text(" <= ").integer(t);
  }

  w.text("  and ").text(kInAnyAlbum).text(" ");
  if (has_calendar_period(query) && mode != kListingDayCounts) write_posted_range(&w, query);
  return w.take();
}

ListingSql build_where_clause(const IndexQuery& query, const std::string& favorites_user) {
  ListingSqlWriter w;
  w.text(" where ");
  switch (listing_kind(query)) {
    case ListingKind::kIdList:
      write_id_in(&w, "a.id", parse_id_list(query.ids));
      w.text(" ");
      return w.take();  // exactly these images, whatever the period
    case ListingKind::kList:
      write_id_in(&w, "a.id", parse_id_list(query.list));
      w.text(" ");
      return w.take();
    case ListingKind::kFavorites:
      w.text(kFavoriteOf);
      w.param(w.add_text(favorites_user)).text(")");
      break;
    case ListingKind::kMostVisited: w.text(kMostVisitedCondition); break;
    case ListingKind::kRecentPics: w.text(kLatestPostingDay); break;
    case ListingKind::kNoTag: w.text(kNoTagCondition); break;
    case ListingKind::kGpsCell:
      w.text("1=1");
      write_gps_cell(&w, query);
      break;
    case ListingKind::kAlbum: {
      int64_t album = 0;
      if (parse_id(query.category, &album))
        w.text("a.id in (select image_id from _image_category where category_id = ")
            .integer(album)
            .text(" )");
      else
        w.text("0");
      break;
    }
    case ListingKind::kTag: {
      int64_t tag = 0;
      if (parse_id(query.tags, &tag))
        w.text("a.id in (select image_id from _image_tag where tag_id=").integer(tag).text(")");
      else
        w.text("0");
      break;
    }
    case ListingKind::kQuickSearch:
      w.text(kInAnyAlbum).text(" ");
      write_quick_search(&w, query.q, {});
      break;
    case ListingKind::kPostedCalendar:
    case ListingKind::kCreatedCalendar:
    case ListingKind::kNone: w.text(kInAnyAlbum); break;
  }
  w.text(" ");
  if (has_calendar_period(query)) write_posted_range(&w, query);
  return w.take();
}

ListingSql build_batch_filter_sql(const BatchFilter& filter, const std::string& user) {
  ListingSqlWriter w;
  w.text("select a.id from _images a where 1=1 ");
  if (is_set(filter.id_list)) {
    // The id list handed over by another page decides alone.
    w.text(" and ");
    write_id_in(&w, "a.id", parse_id_list(filter.id_list));
    w.text(" limit 2000 ");
    return w.take();
  }

  const std::string& pre = filter.filter_prefilter;
  // Favorites and the caddie are those of the current user.
  if (pre == "favorites") {
    w.text(" and a.id in (select b.image_id from _favorites b where b.user_id = ");
    w.param(w.add_text(user)).text(") ");
  } else if (pre == "no_tag") {
    w.text(" and a.id not in (select b.image_id from _image_tag b) ");
  } else if (pre == "caddie") {
    w.text(" and a.id in (select b.element_id from _caddie b where b.user_id = ");
    w.param(w.add_text(user)).text(") ");
  } else if (pre == "no_album") {
    w.text(" and a.id not in (select b.image_id from _image_category b) ");
  } else if (pre == "last_import") {
    w.text(" and ").text(kLatestPostingDay).text(" ");
  }  // "all_photos" and anything else: no condition

  if (filter.filter_category_use == "on" && is_set(filter.filter_category)) {
    const IdList albums = parse_id_list(filter.filter_category);
    // No "distinct": the set an "in" reads keeps each id once anyway, and a
    // second pass to drop the doubles cost a third of the whole filter.
    if (albums.empty())
      w.text(" and 0 ");
    else
      w.text(
           " and a.id in (select b.image_id from _image_category b where b.category_id"
           " in (")
          .integers(albums)
          .text(")) ");
  }

  if (filter.filter_tags_use == "on" && is_set(filter.filter_tags) &&
      (filter.tag_mode == "OR" || filter.tag_mode == "AND")) {
    write_tag_condition(&w, framed_tag_ids(filter.filter_tags), filter.tag_mode == "OR");
  }

  if (filter.filter_dimension_use == "on") {
    int64_t min_width = 0, max_width = 0, min_height = 0, max_height = 0;
    double min_ratio = 0, max_ratio = 0;
    // A bound that is not a number selects nothing.
    if (!parse_whole_int64(filter.filter_dimension_min_width, &min_width) ||
        !parse_whole_int64(filter.filter_dimension_max_width, &max_width) ||
        !parse_whole_int64(filter.filter_dimension_min_height, &min_height) ||
        !parse_whole_int64(filter.filter_dimension_max_height, &max_height) ||
        !parse_whole_double(filter.filter_dimension_min_ratio, &min_ratio) ||
        !parse_whole_double(filter.filter_dimension_max_ratio, &max_ratio))
      return ListingSql();
    w.text(" and a.width >= ").integer(min_width).text(" and a.width <= ").integer(max_width);
    w.text(" and a.height >= ").integer(min_height).text(" and a.height <= ").integer(max_height);
    // Ratios are compared at the two decimals the slider shows them with, so
    // that a range read off the slider ("1.33") keeps the images at its ends
    // (4:3 is 1.3333...).
    const int r0 = w.add_double(min_ratio);
    const int r1 = w.add_double(max_ratio);
    w.text(" and round(a.ratio, 2) >= round(")
        .param(r0)
        .text(", 2) and round(a.ratio, 2) <= round(");
    w.param(r1).text(", 2)");
  }

  if (filter.filter_filesize_use == "on") {
    // Megabytes to the stored tenths, truncated.
    auto tenths = [](const std::string& megabytes) -> int64_t {
      // Truncated, past the binary rounding of a tenth (2.3 * 10 is
      // 22.999...).
      const double t = std::trunc(leading_double(megabytes) * 10 + 1e-9);
      constexpr double kLimit = 9.0e18;
      return static_cast<int64_t>(t > kLimit ? kLimit : (t < -kLimit ? -kLimit : t));
    };
    w.text(" and a.filesize >= ").integer(tenths(filter.filter_filesize_min));
    w.text(" and a.filesize <= ").integer(tenths(filter.filter_filesize_max));
  }

  auto write_day_range = [&](const std::string& use, const std::string& min, const std::string& max,
                             const char* column) {
    if (use != "on") return;
    const int64_t t0 = parse_ymd_time(min);
    const int64_t t1 = parse_ymd_time(max);
    if (t0 == 0 || t1 == 0) return;
    w.text(" and ").text(column).text(" >= ").integer(t0);
    w.text(" and ").text(column).text(" <= ").integer(t1);
  };
  write_day_range(filter.filter_createdate_use, filter.filter_createdate_min,
                  filter.filter_createdate_max, "a.date_creation_day");
  write_day_range(filter.filter_postdate_use, filter.filter_postdate_min,
                  filter.filter_postdate_max, "a.date_metadata_update");

  if (filter.filter_search_use == "on") {
    for (const std::string& word : words_of(filter.q)) {
      const int id = w.add_text(word);
      const int n = w.add_text(like_pattern(word));
      w.text(" and ( a.id=").param(id);
      w.text(" or a.file like ").param(n).text(kEscape);
      w.text(" or a.author like ").param(n).text(kEscape);
      w.text(" or a.comment like ").param(n).text(kEscape);
      w.text(" or a.name like ").param(n).text(kEscape);
      w.text(" or ").text(kTagNamed).param(n).text(kEscape).text(")) ) ");
    }
  }
  w.text(" limit 2000 ");
  return w.take();
}

ListingSql limit_rows(const ListingSql& listing, int64_t rows) {
  if (listing.empty()) return ListingSql();
  ListingSqlWriter w;
  w.embed(listing).text(" limit ").integer(rows).text(" ");
  return w.take();
}

ListingSql search_ids_sql(const IndexQuery& query, const SearchCriteria& criteria) {
  ListingSqlWriter w;
  w.embed(build_filter_query(query, criteria, kListingIds));
  w.text(" order by a.date_creation desc  limit 10000");
  return w.take();
}

ListingSql calendar_count_sql(const ListingSql& day_counts, bool by_posting_day) {
  if (day_counts.empty()) return ListingSql();
  ListingSqlWriter w;
  w.embed(day_counts);
  w.text(by_posting_day ? " group by date_metadata_update order by date_metadata_update"
                        : " group by date_creation_day order by date_creation_day");
  return w.take();
}

ListingSql calendar_day_rows_sql(const ListingSql& where, bool by_posting_day, int64_t first_day,
                                 int64_t last_day) {
  const char* column = by_posting_day ? "date_metadata_update" : "date_creation_day";
  ListingSqlWriter w;
  w.text("select min(a.id) id,").text(column).text(",count(*) from _images a ");
  w.embed(where);
  w.text(" group by ").text(column);
  // A condition on the grouped column alone: the engine moves it into the
  // WHERE part as a range of the day index, whatever that part holds.
  if (first_day <= last_day) {
    w.text(" having ").text(column).text(" between ").integer(first_day).text(" and ");
    w.integer(last_day);
  }
  w.text(" order by ").text(column);
  return w.take();
}

ListingSql calendar_weekday_rows_sql(const ListingSql& where, bool by_posting_day) {
  const char* column = by_posting_day ? "date_metadata_update" : "date_creation_day";
  ListingSqlWriter w;
  w.text("select min(id) id,day,count(*) nb from (select a.id,strftime('%w',date(");
  w.text(column).text(",'unixepoch')) day from _images a ");
  w.embed(where);
  w.text(" ) group by day order by day");
  return w.take();
}

void bind_listing_params(Statement* stmt, const ListingSql& sql) {
  const std::vector<SqlValue>& params = sql.params();
  for (size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    switch (params[i].kind) {
      case SqlValue::Kind::kDouble: stmt->bind_double(index, params[i].double_value); break;
      case SqlValue::Kind::kText: stmt->bind_text(index, params[i].text); break;
    }
  }
}

namespace {

// The sort codes of the sort box: each one's clause and the same order as
// criteria (the rank criterion being the id).
struct SortCode {
  const char* code;
  const char* clause;
  OrderCriterion first;
  bool then_by_id;
};
constexpr SortCode kSortCodes[] = {
    {"1", " order by a.file asc ", {OrderColumn::kFile, false}, false},
    {"2", " order by a.file desc ", {OrderColumn::kFile, true}, false},
    {"3", " order by a.name asc ", {OrderColumn::kName, false}, false},
    {"4", " order by a.name desc ", {OrderColumn::kName, true}, false},
    {"5", " order by a.date_creation desc ", {OrderColumn::kDateCreation, true}, false},
    {"6", " order by a.date_creation asc ", {OrderColumn::kDateCreation, false}, false},
    {"7", " order by a.date_available desc ", {OrderColumn::kDateAvailable, true}, false},
    {"8", " order by a.date_available asc ", {OrderColumn::kDateAvailable, false}, false},
    {"9", " order by a.hit desc, a.id asc ", {OrderColumn::kHit, true}, true},
    {"10", " order by a.hit asc, a.id asc ", {OrderColumn::kHit, false}, true},
};

}  // namespace

std::string image_order_clause(std::string* out, const std::string& code) {
  out->clear();
  for (const SortCode& entry : kSortCodes) {
    if (code == entry.code) *out = entry.clause;
  }
  return *out;
}

std::vector<OrderCriterion> sort_code_order(const std::string& code) {
  for (const SortCode& entry : kSortCodes) {
    if (code != entry.code) continue;
    std::vector<OrderCriterion> order = {entry.first};
    if (entry.then_by_id) order.push_back({OrderColumn::kRank, false});
    return order;
  }
  return {};
}

int64_t parse_ymd_time(std::string_view text) {
  std::vector<std::string> parts;
  split_string("-", true, "", &parts, text);
  if (parts.size() != 3) return 0;
  // Leading digits, capped so that the calendar fields cannot overflow.
  auto leading = [](const std::string& part) -> int {
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      value = value > 99999999 ? 999999999 : value * 10 + (c - '0');
    }
    return value;
  };
  std::tm date{};
  date.tm_year = leading(parts[0]) - 1900;
  date.tm_mon = leading(parts[1]) - 1;
  date.tm_mday = leading(parts[2]);
  errno = 0;
  const time_t t = timegm(&date);
  if (t == static_cast<time_t>(-1) && errno == EOVERFLOW) return -1;
  return static_cast<int64_t>(t);
}

std::string like_pattern(std::string_view word) {
  std::string pattern = "%";
  for (char c : word) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

std::vector<std::string> quick_search_words(const std::string& q) { return words_of(q); }

bool is_plain_quick_search(const IndexQuery& query) {
  return listing_kind(query) == ListingKind::kQuickSearch && !is_set(query.recent_cats) &&
         read_calendar_params(query).week.empty() && !has_calendar_period(query);
}

std::vector<std::string> search_index_words(const std::string& q) {
  std::vector<std::string> words;
  for (std::string& word : words_of(q))
    if (utf8_characters(word) >= 3 && word.find('\0') == std::string::npos)
      words.push_back(std::move(word));
  return words;
}

std::string trigram_phrase(std::string_view word) {
  std::string phrase = "\"";
  for (char c : word) {
    if (c == '"') phrase.push_back('"');
    phrase.push_back(c);
  }
  phrase.push_back('"');
  return phrase;
}

int read_image_list(Statement* stmt, std::vector<ImageRecord>* list) {
  return read_all_rows(*stmt, list, [](Statement& s) {
    ImageRecord record;
    read_image_row(s.get(), &record);
    return record;
  });
}

}  // namespace gallery
