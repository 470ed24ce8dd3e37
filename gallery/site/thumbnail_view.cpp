/*
 * Turns a list of images into the thumbnail items of a listing, with a date heading wherever the
 * day changes. build_image_thumbnails first prepares what the items share: the snippets, the link
 * and the date to group by, which heading_field derives from the order. It then fills one item per
 * image, scaled to the box that set_derivative_size stored in the view. The last day headed is
 * kept in the gallery state, so pages of one listing must be built in sequence for the headings to
 * continue correctly.
 */
#include "site/thumbnail_view.h"

#include <algorithm>
#include <cstdint>

#include "base/string_util.h"
#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "pages/media_urls.h"
#include "pages/page_fill.h"
#include "pages/page_helpers.h"
#include "pages/time_texts.h"
#include "pages/translation_marks.h"
#include "pages/view_urls.h"
#include "site/album_menu.h"
#include "storage/calendar_params.h"

namespace gallery {
namespace {

enum class HeadingField { kNone, kCreation, kPosting };

// Which date the listing is grouped by, from its order.
HeadingField heading_field(const IndexQuery& query, const std::string& default_order) {
  const std::string& order = query.image_order;
  HeadingField field = HeadingField::kNone;
  bool decided = true;
  // The special listings count only without a chosen order: a most-visited listing sorted by "5"
  // is still grouped by creation date.
  const bool no_order = order.empty() || order == "0";
  if (no_order && !query.most_visited.empty()) {
    field = HeadingField::kNone;
  } else if (no_order && !query.list.empty()) {
    field = HeadingField::kNone;
  } else if (no_order && !query.recent_pics.empty()) {
    field = HeadingField::kPosting;
  } else if (no_order && !query.favorites.empty()) {
    field = HeadingField::kNone;
  } else if (order == "998" || order == "1" || order == "2" || order == "3" || order == "4" ||
             order == "9" || order == "10") {
    field = HeadingField::kNone;
  } else if (order == "5" || order == "6") {
    field = HeadingField::kCreation;
  } else if (order == "7" || order == "8") {
    field = HeadingField::kPosting;
  } else if (query.created_list == "1") {
    field = HeadingField::kCreation;
  } else if (query.posted_list == "1") {
    field = HeadingField::kPosting;
  } else {
    decided = false;
  }
  if (!decided) {
    // The posting date is looked for first, so a default order that names both dates is grouped by
    // posting.
    if (default_order.find("date_available") != std::string::npos) {
      field = HeadingField::kPosting;
    } else if (default_order.find("date_creation") != std::string::npos) {
      field = HeadingField::kCreation;
    }
  }
  // A calendar listing of one day needs no day headings.
  if ((!query.posted_list.empty() || !query.created_list.empty()) &&
      read_calendar_params(query).posted.size() > 7) {
    // Overrides whatever was decided above, even a chosen date order. A text like "2024-05" has 7
    // characters and keeps its headings; "2024-05-17" has 10 and loses them.
    field = HeadingField::kNone;
  }
  return field;
}

}  // namespace

ThumbnailView& thumbnail_view() {
  // One object for the whole program: a size set on it holds for later listings until it is set
  // again.
  static ThumbnailView view;
  return view;
}

int ThumbnailView::set_derivative_size(std::string display) {
  if (display == "square") {
    width = 120;
    height = 120;
  } else if (display == "small") {
    width = 240;
    height = 240;
  } else if (display == "medium") {
    width = 432;
    height = 324;
  } else if (display == "large") {
    width = 576;
    height = 432;
  } else {
    // Any other name, the empty one included, gets this size.
    width = 144;
    height = 144;
  }
  return 0;
}

std::string* ThumbnailView::build_image_thumbnails(std::string* out, IndexQuery query,
                                                   std::vector<ImageRecord> images,
                                                   int64_t listing) {
  const LanguageStore& store = language_store();
  std::string image_item;
  std::string media_item;
  std::string heading_item;
  store.get_snippet("thumbnails_li_1", &image_item);
  store.get_snippet("thumbnails_li_1_video", &media_item);
  store.get_snippet("thumbnails_li_2", &heading_item);

  GalleryState& state = gallery_state();
  const bool first_page = query.page == "0";
  // A later page goes on from the day the previous one ended with, so a day split across two pages
  // is headed once. The first page starts from 0, so images whose day is 0 get no heading at its
  // top.
  int64_t day = first_page ? 0 : state.last_day_heading;

  // The part of the link common to the whole listing is built once; each item only adds its id.
  std::string link = build_picture_url(query);
  link += listing_parameter(listing);
  if (!query_value("all=", query.query).empty()) link += "&all=1";
  const std::string posted = read_calendar_params(query).posted;
  if (!posted.empty()) link += "&posted=" + url_query_value(posted);

  const HeadingField field = heading_field(query, state.default_order);

  std::string items;
  for (const ImageRecord& image : images) {
    if (field != HeadingField::kNone) {
      const bool by_creation = field == HeadingField::kCreation;
      // For posting, the day compared comes from date_metadata_update, while the heading's text
      // below comes from date_available.
      const int64_t image_day = by_creation ? image.date_creation_day : image.date_metadata_update;
      if (image_day != day) {
        day = image_day;
        std::string date =
            format_display_date(by_creation ? image.date_creation : image.date_available, "1");
        translate_marks(&date);
        std::string heading = heading_item;
        fill_markup(&heading, "{$DATE}", date);
        items += heading;
      }
    }

    std::string visits;
    // An image without a positive posting date gets an empty visits text.
    if (image.date_available > 0) {
      int_to_string(&visits, image.hit);
      visits += " {'Visits'|@translate}";
      translate_marks(&visits);
    }

    // Only the height is fitted: a wide image may be wider than the box.
    float w = static_cast<float>(image.width);
    float h = static_cast<float>(image.height);
    // Only an image smaller than the box in both directions keeps its size.
    if (!(width > w && height > h)) {
      if (h > 0) {
        // The width is worked out before h is overwritten, as it needs the original height: 4000
        // by 3000 in a box of 144 by 144 gives 4000 / 3000 * 144 = 192 wide and 144 high.
        w = w / h * height;
        h = height;
      } else {
        // No height to scale by: shown like a sound file.
        w = 0;
        h = 0;
      }
    }

    std::string thumbnail;
    media_url(&thumbnail, MediaUrlKind::kThumbnail, image);

    std::string item;
    if (image.ext == "mp4" || image.ext == "mp3") {
      item = media_item;
      std::string duration;
      format_duration(&duration, image.duration);
      fill_markup(&item, "{$duration}", duration);
    } else {
      item = image_item;
    }
    // The id is encoded for the URL first, then the finished link is escaped as a whole for the
    // attribute it stands in.
    fill_text_all(&item, "{$clickurl}", link + "&id=" + url_query_value(image.id),
                  TextContext::kAttribute);
    fill_text(&item, "{$image_id}", image.id, TextContext::kUrlComponent);
    fill_text(&item, "{$imgurl}", thumbnail, TextContext::kAttribute);
    fill_markup(&item, "{$imgvisits}", visits);
    fill_markup(&item, "{$imglast}", recent_badge(image.date_available));
    std::string number;
    fill_markup(&item, "{$width}", int_to_string(&number, whole_pixels(w)));
    fill_markup(&item, "{$height}", int_to_string(&number, whole_pixels(h)));
    // Filled last, so that a placeholder typed into an image's name is not replaced by one of the
    // other values.
    fill_text_all(&item, "{$imgtitle}", image.name, TextContext::kAttribute);
    items += item;
  }
  // Stored even when no heading was written, in which case it is the value the page started with.
  state.last_day_heading = day;

  // Later pages are bare items, ready to be appended to a grid that exists already; only the first
  // page brings the surrounding snippet, and an empty listing not even that.
  if (!first_page) {
    *out = items;
  } else if (items.empty()) {
    out->clear();
  } else {
    out->clear();
    store.get_snippet("thumbnails", out);
    fill_markup(out, "{$thumbnails_li}", items);
  }
  return out;
}

}  // namespace gallery
