/*
 * Builds the bar of buttons that goes with a listing, together with its sort box and its thumbnail
 * size box. build_category_actions turns the query into two link forms, view_query_of for the sort
 * links and build_view_link for the others, fills the button snippets with them, and then picks
 * the buttons that suit the query. The marked sort order and size come from gallery_state.
 * Building the size box also sets the thumbnail size of the ThumbnailView, so the call matters
 * beyond the text it returns.
 */
#include "site/index_action_bar.h"

#include "base/string_util.h"
#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/view_urls.h"
#include "site/thumbnail_view.h"
#include "storage/calendar_params.h"

namespace gallery {
namespace {

// The sort box entries in box order; an entry's position is its code.
constexpr const char* kSortEntries[] = {
    "sortOrderBox_Default", "sortOrderBox_AZ", "sortOrderBox_ZA", "sortOrderBox_AZ_1",
    "sortOrderBox_ZA_1",    "sortOrderBox_NO", "sortOrderBox_ON", "sortOrderBox_NO_1",
    "sortOrderBox_ON_1",    "sortOrderBox_HL", "sortOrderBox_LH",
};
// Codes run from 0 to 10. An entry added at the end extends both the loop over the box and the
// codes marked_position accepts; one inserted earlier would shift the codes after it, among them
// the 9 set for most_visited.
constexpr int kSortEntryCount = sizeof(kSortEntries) / sizeof(kSortEntries[0]);

// The box position a sort code marks: "" is 0, a decimal number is itself;
// anything else, or a number past the last entry, marks none (-1).
int marked_position(const std::string& code) {
  if (code.empty()) return 0;
  // At most two digits keep the value below 100. So "10" marks the last entry, "11" none, and "05"
  // the same as "5".
  if (code.size() > 2) return -1;
  int value = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value < kSortEntryCount ? value : -1;
}

// The part after "./index.html?" of the sort links.
std::string view_query_of(const IndexQuery& q) {
  std::string view;
  // The first field set wins, so the order of the tests decides. It is not that of
  // build_view_link: here recent_pics comes before most_visited, and a category shuts out tags
  // instead of joining them.
  if (!q.favorites.empty()) {
    view = "favorites=1";
  } else if (!q.recent_pics.empty()) {
    view = "recent_pics=1";
  } else if (!q.no_tag.empty()) {
    view = "no_tag=1";
  } else if (!q.longitude.empty()) {
    view = "longitude=" + url_query_value(q.longitude) + "&latitude=" + url_query_value(q.latitude);
  } else if (!q.most_visited.empty()) {
    view = "most_visited=1";
  } else if (!q.list.empty()) {
    view = "list=" + url_query_value(q.list);
  } else if (!q.category.empty()) {
    view = "category=" + url_query_value(q.category);
  } else if (!q.tags.empty()) {
    view = "tags=" + url_query_value(q.tags);
  } else if (!q.gps.empty()) {
    view = "gps=" + url_query_value(q.gps);
  } else if (!q.q.empty()) {
    view = "q=" + url_search_words(q.q);
  } else if (q.search == "q") {
    view = "search=q";
  } else {
    // Keeps the query from being empty, so that the parts appended after it can all begin with an
    // ampersand: "1&image_order=3".
    view = "1";
  }
  const std::string posted = read_calendar_params(q).posted;
  if (!posted.empty()) view += "&posted=" + url_query_value(posted);
  if (!q.posted_list.empty()) {
    view += "&posted_list=" + url_query_value(q.posted_list);
  } else if (!q.created_list.empty()) {
    view += "&created_list=" + url_query_value(q.created_list);
  }
  return view;
}

}  // namespace

std::string* build_view_link(std::string* out, IndexQuery query) {
  std::string link;
  if (!query.favorites.empty()) {
    link = "./index.html?favorites=1";
  } else if (!query.most_visited.empty()) {
    link = "./index.html?most_visited=1";
  } else if (!query.recent_pics.empty()) {
    link = "./index.html?recent_pics=1";
  } else if (!query.no_tag.empty()) {
    link = "./index.html?no_tag=1";
  } else if (!query.longitude.empty()) {
    link = "./index.html?longitude=" + url_query_value(query.longitude) +
           "&latitude=" + url_query_value(query.latitude);
  } else if (!query.list.empty()) {
    link = "./index.html?list=" + url_query_value(query.list);
  } else if (!query.tags.empty()) {
    link = "./index.html?tags=" + url_query_value(query.tags);
  } else if (!query.gps.empty()) {
    link = "./index.html?gps=" + url_query_value(query.gps);
  } else if (!query.q.empty()) {
    link = "./index.html?q=" + url_search_words(query.q);
  } else if (!query.search.empty()) {
    link = "./index.html?search=" + url_query_value(query.search);
  }
  // Outside the chain above, because a category is added to another view or stands alone: list 5
  // and category 3 give "./index.html?list=5&category=3".
  if (!query.category.empty()) {
    link += link.empty() ? "./index.html?category=" : "&category=";
    link += url_query_value(query.category);
  }
  // Ensures that the link has a question mark, since build_category_actions appends parameters
  // that begin with an ampersand.
  if (link.empty()) link = "./index.html?home=1";
  *out = link;
  return out;
}

std::string* build_sort_order_box(std::string* out, IndexQuery query, std::string sort_code,
                                  std::string view_query) {
  std::string code = sort_code;
  // An unset or default order of the most visited images marks entry 9, sortOrderBox_HL; a chosen
  // order keeps its own mark.
  if ((code.empty() || code == "0") && !query.most_visited.empty()) code = "9";
  // Comes last because it overrides both the stored code and the 9 above.
  if (query.image_order == "998") code = "0";
  const int marked = marked_position(code);

  std::string entries;
  for (int i = 0; i < kSortEntryCount; ++i) {
    std::string entry = snippet(kSortEntries[i]);
    if (i == marked) {
      // The marked entry loses its link. The opening tag is matched with its URL mark still
      // unfilled, so this entry must not go through fill_text first.
      replace_first("hidden", "visible", &entry);
      replace_first("<a href=\"{$URL}\">", "", &entry);
      replace_first("</a>", "", &entry);
    } else {
      fill_text(&entry, "{$URL}",
                "./index.html?" + view_query + "&image_order=" + std::to_string(i),
                TextContext::kAttribute);
    }
    entries += entry;
  }
  *out = entries;
  return out;
}

std::string* ThumbnailView::build_derivative_switch(std::string* out, std::string display,
                                                    std::string link) {
  struct Size {
    const char* name;
    const char* entry;
  };
  static constexpr Size kSizes[] = {
      {"thumb", "derivativeSwitchBox_Thumbnails"},
      {"small", "derivativeSwitchBox_small"},
      {"medium", "derivativeSwitchBox_medium"},
      {"large", "derivativeSwitchBox_large"},
  };
  // A display that matches none of the other names, "square" among them, falls back to entry 0.
  int marked = 0;
  for (int i = 1; i < 4; ++i) {
    if (display == kSizes[i].name) marked = i;
  }

  std::string entries;
  for (int i = 0; i < 4; ++i) {
    std::string entry;
    if (i == marked) {
      entry = snippet("derivativeSwitchBox_li_span");
      fill_markup(&entry, "{$NAME}", std::string("{'") + kSizes[i].name + "'|@translate}");
    } else {
      entry = snippet(kSizes[i].entry);
      fill_text(&entry, "{$URL}", link, TextContext::kAttribute);
    }
    entries += entry;
  }
  // The box of the name itself: "square" is marked as thumb but keeps its
  // own 120 x 120, on this page and on the pages fetched while scrolling.
  set_derivative_size(display);
  *out = entries;
  return out;
}

std::string* ThumbnailView::build_category_actions(std::string* out, std::string start_image_id,
                                                   IndexQuery query, int64_t stamp) {
  const CalendarParams calendar = read_calendar_params(query);
  std::string bar = "<ul class=\"categoryActions\">";

  // The list of all tags has its own bar. It returns before build_derivative_switch, so
  // set_derivative_size is not called on this path.
  if (query.tags == "all") {
    bar += snippet(query_value("display_mode=", query.query) == "letters"
                       ? "categoryActions_tag_letters"
                       : "categoryActions_tag");
    bar += "</ul>";
    *out = bar;
    return out;
  }

  const std::string view_query = view_query_of(query);
  std::string mode_link;
  build_view_link(&mode_link, query);
  if (!query.recent_cats.empty()) mode_link += "&recent_cats=1";
  // Copied before the calendar list is added: mode_link must stay without it, as the return button
  // leaves the calendar and the posted and created buttons add their own list.
  std::string size_link = mode_link;
  if (!query.posted_list.empty()) {
    size_link += "&posted_list=1";
  } else if (!query.created_list.empty()) {
    size_link += "&created_list=1";
  }

  const GalleryState& state = gallery_state();
  std::string sort_button = snippet("categoryActions_sortOrderLink");
  std::string part;
  fill_markup(&sort_button, "{$sortOrderBox}",
              *build_sort_order_box(&part, query, state.sort_code, view_query));
  std::string size_button = snippet("categoryActions_derivativeSwitchLink");
  // Needed even when the button is left out below, because build_derivative_switch also sets the
  // size of the thumbnails.
  fill_markup(&size_button, "{$derivativeSwitchBox}",
              *build_derivative_switch(&part, state.display, size_link));
  const std::string caddie_button = snippet(query_value("action=", query.query) == "add_to_caddie"
                                                ? "categoryActions_cmdCaddie_span"
                                                : "categoryActions_cmdCaddie");
  std::string edit_button = snippet("categoryActions_cmdEditAlbum");
  fill_text(&edit_button, "{$U_EDIT}",
            "./admin.html?category=" + url_query_value(query.category) + "&page=album&properties=1",
            TextContext::kAttribute);
  std::string slideshow_button;
  if (!start_image_id.empty()) {
    slideshow_button = snippet("categoryActions_cmdSlideshow");
    fill_text(&slideshow_button, "{$U_SLIDESHOW}",
              build_picture_url(query) + listing_parameter(stamp) +
                  "&slideshow=+play-true&id=" + url_query_value(start_image_id),
              TextContext::kAttribute);
  }
  std::string return_button = snippet("categoryActions_cmdModReturn");
  fill_text(&return_button, "{$U_MODE_RETURN}", mode_link, TextContext::kAttribute);
  // Carries the current view over when switching between posting and creation day; the return link
  // goes without it.
  const std::string cal_part = calendar_view_parameter(calendar);
  std::string posted_button = snippet("categoryActions_cmdModPosted");
  fill_text(&posted_button, "{$U_MODE_POSTED}", mode_link + "&posted_list=1" + cal_part,
            TextContext::kAttribute);
  std::string created_button = snippet("categoryActions_cmdModCreated");
  fill_text(&created_button, "{$U_MODE_CREATED}", mode_link + "&created_list=1" + cal_part,
            TextContext::kAttribute);

  // A gps query, or a search other than q, does not count by itself as a listing.
  const bool listing = !query.favorites.empty() || !query.recent_pics.empty() ||
                       !query.no_tag.empty() || !query.list.empty() || !query.category.empty() ||
                       !query.longitude.empty() || !query.posted_list.empty() ||
                       !query.created_list.empty() || !query.most_visited.empty() ||
                       !query.tags.empty() || !query.q.empty() || query.search == "q";
  // The weekly and the month calendar views take no sort, size, caddie or slideshow button, nor
  // does a listing without a start image.
  const bool browsing = calendar.view != CalendarView::kWeekly &&
                        calendar.view != CalendarView::kCalendar && !start_image_id.empty();
  const bool special = !query.list.empty() || !query.most_visited.empty();

  if (listing && browsing) {
    if (!special) bar += sort_button;
    bar += size_button;
  }
  if (!query.favorites.empty() && !start_image_id.empty())
    bar += snippet("categoryActions_cmdFavorite");
  if (listing) {
    if (browsing) bar += caddie_button;
    bar += snippet("categoryActions_download");
  }
  if (query.search == "q") bar += snippet("categoryActions_search_result");
  if (!query.category.empty()) bar += edit_button;
  if (listing && browsing) bar += slideshow_button;
  // Inside a calendar listing the bar offers the way back and the other date kind; elsewhere it
  // offers both kinds, even when listing is false, so a query with no field set gets just these
  // two buttons.
  if (!special) {
    if (!query.posted_list.empty()) {
      bar += return_button + created_button;
    } else if (!query.created_list.empty()) {
      bar += return_button + posted_button;
    } else {
      bar += posted_button + created_button;
    }
  }
  bar += "</ul>";
  *out = bar;
  return out;
}

}  // namespace gallery
