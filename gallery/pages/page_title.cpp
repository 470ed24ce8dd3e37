#include "pages/page_title.h"

#include <vector>

#include "base/string_util.h"
#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/view_urls.h"
#include "storage/calendar_params.h"
#include "storage/records.h"

namespace gallery {

namespace {

// Above this many items the id lists of the big views are cut, so their
// badge says "top".
constexpr int kTopLimit = 10000;

// The crumb of `url` named by trusted markup (a translation mark).
std::string crumb_markup(const std::string& url, std::string_view name) {
  std::string crumb;
  language_store().get_snippet("sub_title_a", &crumb);
  fill_text(&crumb, "{$url}", url, TextContext::kAttribute);
  fill_markup(&crumb, "{$name}", name);
  return crumb;
}

// The crumb of `url` named by data (a stored name, coordinates).
std::string crumb_text(const std::string& url, std::string_view name) {
  std::string crumb;
  language_store().get_snippet("sub_title_a", &crumb);
  fill_text(&crumb, "{$url}", url, TextContext::kAttribute);
  fill_text(&crumb, "{$name}", name, TextContext::kHtml);
  return crumb;
}

std::string badge_of(const std::string& count_text) {
  return "<span class=\"badge nb_items\">" + count_text + "</span>";
}

// Whether `id` is one of the ids of the comma list `path`.
bool path_holds(const std::string& path, const std::string& id) {
  return ("," + path + ",").find("," + id + ",") != std::string::npos;
}

// The parameters that keep the picture page's links in the view.
std::string view_parameters(const IndexQuery& q, const CalendarParams& params) {
  const std::string& week = params.week;
  const std::string& posted = params.posted;
  std::string ext;
  if (params.view != CalendarView::kNone) {
    ext += calendar_view_parameter(params);
    if (!week.empty()) ext += "&week=" + url_query_value(week);
  }
  const std::string start = query_value("start=", q.query);
  if (!start.empty()) ext += "&start=" + url_query_value(start);
  if (!posted.empty()) ext += "&posted=" + url_query_value(posted);
  if (!q.posted_list.empty()) ext += "&posted_list=1";
  if (!q.created_list.empty()) ext += "&created_list=1";
  return ext;
}

// What the crumbs of one title share.
struct TitleCrumbs {
  bool picture_page = false;
  std::string ext;          // what "&{$arg_ext}" stands for at the end of a view's URL
  std::string count_text;   // the listing's count
  std::string plain_badge;  // its badge, or "" for none
  std::string top_badge;    // "top" and the count for a cut view, else plain_badge
  bool cut_view = false;    // the view's id list is cut at the top limit
  bool show_badge = false;  // the index page: the badge follows the crumbs
};

// The crumbs of a view that is not an album: its name after Home, then its
// badge.
void add_view_crumbs(const IndexQuery& q, const TitleCrumbs& crumbs, std::string* title) {
  auto badge = [&](const std::string& text) {
    if (crumbs.show_badge) *title += text;
  };
  auto add = [&](const std::string& url, std::string_view name) {
    *title += " / " + crumb_markup(url, name);
  };
  if (!q.favorites.empty()) {
    add("index.html?favorites=1" + crumbs.ext, "{'Favorites'|@translate}");
    badge(crumbs.plain_badge);
  } else if (!q.most_visited.empty()) {
    add("index.html?most_visited=1" + crumbs.ext, "{'Most visited'|@translate}");
    badge(crumbs.plain_badge);
  } else if (!q.recent_pics.empty()) {
    add("index.html?recent_pics=1" + crumbs.ext, "{'Recent photos'|@translate}");
    badge(crumbs.top_badge);
  } else if (!q.no_tag.empty()) {
    add("index.html?no_tag=1" + crumbs.ext, "{'With no tag'|@translate}");
    badge(crumbs.top_badge);
  } else if (!q.longitude.empty()) {
    add("index.html?gps=1", "{'GPS'|@translate}");
    *title += " / " + crumb_text("index.html?longitude=" + url_query_value(q.longitude) +
                                     "&latitude=" + url_query_value(q.latitude) + crumbs.ext,
                                 q.longitude + "," + q.latitude);
    badge(crumbs.plain_badge);
  } else if (!q.list.empty()) {
    const std::string list_url =
        crumbs.picture_page ? "index.html?list=" + url_query_value(q.list) : "index.html?list=1";
    add(list_url + crumbs.ext, "{'Random photos'|@translate}");
    badge(crumbs.plain_badge);
  } else if (!q.recent_cats.empty()) {
    add("index.html?recent_cats=1" + crumbs.ext, "{'Recent albums'|@translate}");
    badge(crumbs.plain_badge);
  } else if (!q.gps.empty()) {
    add("index.html?gps=1" + crumbs.ext, "{'GPS'|@translate}");
    badge(crumbs.plain_badge);
  } else if (!q.tags.empty()) {
    add("index.html?tags=all&display_mode=letters", "{'Tags'|@translate}");
    if (q.tags != "all") {
      for (const TagRecord& tag : gallery_state().cached_tags()) {
        if (tag.id == q.tags) {
          *title += crumb_text("index.html?tags=" + url_query_value(q.tags) + crumbs.ext, tag.name);
          break;
        }
      }
      badge(crumbs.plain_badge);
    }
  } else if (!q.q.empty()) {
    add("index.html?q=" + url_search_words(q.q) + crumbs.ext, "{'Search results'|@translate}");
    badge(crumbs.top_badge);
  } else if (!q.search.empty()) {
    const bool results = q.search == "q";
    add("index.html?search=" + url_query_value(q.search) + crumbs.ext,
        results ? "{'Search results'|@translate}" : "{'Search'|@translate}");
    if (results) badge(crumbs.top_badge);
  } else if (!q.posted_list.empty() || !q.created_list.empty()) {
    *title = crumb_markup("index.html?home=1" + crumbs.ext, "{'Home'|@translate}");
    badge(crumbs.cut_view && !q.home.empty() ? crumbs.top_badge : crumbs.plain_badge);
  } else if (!query_value("profile=", q.query).empty() && q.body.empty()) {
    *title += " / {'Profile'|@translate}";
  } else {
    badge(crumbs.plain_badge);  // the start listing
  }
}

// The crumbs of an album: the albums of its path down to it, then its badge.
void add_album_crumbs(const IndexQuery& q, const TitleCrumbs& crumbs, std::string* title) {
  const std::vector<CategoryRecord> albums = gallery_state().cached_categories();
  const CategoryRecord* album = nullptr;
  std::string path;
  for (const CategoryRecord& record : albums) {
    if (record.id == q.category) album = &record;
    if (path_holds(record.uppercats, q.category)) path = record.uppercats;
  }
  std::vector<std::string> path_ids;
  split_string(",", true, "", &path_ids, path);
  for (const std::string& id : path_ids) {
    for (const CategoryRecord& record : albums) {
      if (record.id != id) continue;
      const std::string url = "index.html?category=" + url_query_value(id);
      // Album crumbs are written after " / </span> "; browsers drop the stray end tag.
      *title += " / </span> " + crumb_text(id == q.category ? url + crumbs.ext : url, record.name);
      break;
    }
    if (id == q.category) break;
  }
  if (crumbs.show_badge) {
    std::string n;
    if (!q.posted_list.empty() || !q.created_list.empty()) {
      n = crumbs.count_text;
    } else {
      int_to_string(&n, album != nullptr ? album->image_count : 0);
    }
    *title += badge_of(n);
  }
}

}  // namespace

void build_page_title(std::string* out, std::string page_name, IndexQuery query,
                      std::string image_id, int count) {
  const IndexQuery& q = query;
  TitleCrumbs crumbs;
  crumbs.picture_page = page_name == "picture.html";
  const CalendarParams params = read_calendar_params(q);
  std::vector<std::string> posted_parts;
  split_string("-", true, "", &posted_parts, params.posted);
  if (crumbs.picture_page) crumbs.ext = view_parameters(q, params);

  std::string title = crumb_markup("index.html", "{'Home'|@translate}");

  int_to_string(&crumbs.count_text, count);
  crumbs.plain_badge = count > 0 ? badge_of(crumbs.count_text) : "";
  crumbs.cut_view = count >= kTopLimit &&
                    !(params.view == CalendarView::kCalendar && posted_parts.size() == 2) &&
                    !(params.view == CalendarView::kWeekly && params.week.empty());
  crumbs.top_badge = crumbs.cut_view ? badge_of("top " + crumbs.count_text) : crumbs.plain_badge;
  crumbs.show_badge = image_id.empty();

  if (q.category.empty()) {
    add_view_crumbs(q, crumbs, &title);
  } else {
    add_album_crumbs(q, crumbs, &title);
  }

  *out = "<h2 id=\"titleh2\" >" + title + "</h2>";
}

}  // namespace gallery
