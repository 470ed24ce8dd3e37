/*
 * Turns the fields of an IndexQuery back into links for the index page and the picture page. Both
 * builders start from first_view_parameter, which picks one view even when several fields are set,
 * and then append the further parameters that apply. Text values pass through url_query_value,
 * while a flag field is only tested for being set, so its own content never reaches the URL.
 */
#include "pages/view_urls.h"

#include "base/string_util.h"
#include "storage/calendar_params.h"

namespace gallery {

namespace {

// The view parameter of the first view field that is set, as "name=value"
// (a flag field writes "=1"); "" when none is.
std::string first_view_parameter(const IndexQuery& q) {
  if (!q.favorites.empty()) return "favorites=1";
  if (!q.most_visited.empty()) return "most_visited=1";
  if (!q.recent_pics.empty()) return "recent_pics=1";
  if (!q.no_tag.empty()) return "no_tag=1";
  // Longitude decides for the pair: a latitude without it selects nothing, and an empty latitude
  // is still written, as "&latitude=".
  if (!q.longitude.empty()) {
    return "longitude=" + url_query_value(q.longitude) + "&latitude=" + url_query_value(q.latitude);
  }
  if (!q.list.empty()) return "list=" + url_query_value(q.list);
  if (!q.tags.empty()) return "tags=" + url_query_value(q.tags);
  if (!q.gps.empty()) return "gps=" + url_query_value(q.gps);
  if (!q.q.empty()) return "q=" + url_search_words(q.q);
  if (!q.search.empty()) return "search=" + url_query_value(q.search);
  return "";
}

}  // namespace

std::string url_query_value(std::string_view value) {
  // A "%2C" already in the value is escaped to "%252C", so the replacement below turns back only
  // real commas: "3,7" becomes "3%2C7" and then "3,7" again.
  std::string encoded = escape_url_component(value);
  // Commas are legal in a query value; keeping them lets the raw readers of
  // the next request split id lists.
  replace_all("%2C", ",", &encoded);
  return encoded;
}

std::string url_search_words(std::string_view q) { return url_query_value(q); }

std::string build_index_url(IndexQuery query) {
  std::string url;
  const std::string view = first_view_parameter(query);
  if (!view.empty()) url = "./index.html?" + view;

  if (!query.category.empty()) {
    url += url.empty() ? "./index.html?category=" : "&category=";
    url += url_query_value(query.category);
  }

  const char* date_list = nullptr;
  if (!query.posted_list.empty()) {
    date_list = "posted_list=1";
  } else if (!query.created_list.empty()) {
    date_list = "created_list=1";
  }
  if (date_list != nullptr) {
    // A posted list alone gives "./index.html?home=1&posted_list=1"; with category 5 it is
    // "./index.html?category=5&posted_list=1".
    url += url.empty() ? "./index.html?home=1&" : "&";
    url += date_list;
  }

  if (!query.recent_cats.empty()) url += "&recent_cats=1";
  return url;
}

std::string build_picture_url(IndexQuery query) {
  const std::string view = first_view_parameter(query);
  // The category is written even when it is empty, so a first parameter stands here and the later
  // ones can all begin with "&".
  std::string url =
      "./picture.html?" + (view.empty() ? "category=" + url_query_value(query.category) : view);

  if (!query.posted_list.empty()) {
    url += "&posted_list=1";
  } else if (!query.created_list.empty()) {
    url += "&created_list=1";
  }
  if (!query.recent_cats.empty()) url += "&recent_cats=1";

  const CalendarParams params = read_calendar_params(query);
  url += calendar_view_parameter(params);
  if (!params.week.empty()) url += "&week=" + url_query_value(params.week);
  return url;
}

std::string calendar_view_parameter(const CalendarParams& params) {
  const std::string text = params.view_text();
  return text.empty() ? "" : "&cal=" + url_query_value(text);
}

std::string listing_parameter(int64_t listing) {
  return listing == 0 ? "" : "&listing=" + std::to_string(listing);
}

}  // namespace gallery
