// The album page of the administration: its image order and its
// properties (AdminPageParts::render_album_page, build_image_order_options).
#include <string>
#include <vector>

#include "admin/admin_page_parts.h"
#include "admin/admin_replies.h"
#include "base/decimal.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/media_urls.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/time_texts.h"
#include "pages/translation_marks.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

// Draws the image order tab. The album's image_order decides the ticked choice and the three sort
// lists, one query gives the number of images, and another the thumbnails of the first page. With
// an empty album_id both queries are skipped and the tab shows no images.
void render_image_order_tab(AdminPageParts* parts, const std::string& page_name,
                            const std::string& album_id, const CategoryRecord& album,
                            std::string title, std::string* page) {
  load_template(kAdminCatOrderTemplate, page);
  fill_markup_all(page, "{$cat_id}", album_id);
  // The caller built the trail with properties=1 in its links; on this tab they carry sort_order=1
  // instead.
  replace_all("properties", "sort_order", &title);
  fill_markup(page, "{$titlename}", title);

  // An empty order means the default and "rank asc" the dragged order. Anything else, for example
  // "name ASC,file ASC", counts as the user's own choice.
  const char* checked = album.image_order.empty()         ? "g='image_order_default'"
                        : album.image_order == "rank asc" ? "g='image_order_rank'"
                                                          : "g='image_order_user_define'";
  // The chosen marker must be filled before the loop blanks the markers that remain; the other way
  // round nothing would be ticked.
  fill_markup(page, checked, "checked=\"checked\"");
  for (const char* marker :
       {"g='image_order_default'", "g='image_order_rank'", "g='image_order_user_define'"}) {
    fill_markup(page, marker, "");
  }

  std::vector<std::string> keys;
  split_string(",", true, "", &keys, album.image_order);
  // Padding to three makes keys[0] to keys[2] valid for a shorter order. A missing term is an
  // empty key, which selects the "none" option; terms after the third are not shown.
  keys.resize(std::max<size_t>(keys.size(), 3));
  const std::string options = snippet("image_order");
  fill_markup(page, "{$image_order0}", parts->build_image_order_options(options, keys[0]));
  fill_markup(page, "{$image_order1}", parts->build_image_order_options(options, keys[1]));
  fill_markup(page, "{$image_order2}", parts->build_image_order_options(options, keys[2]));

  IndexQuery query;
  query.category = album_id;
  query.page = "9999";
  query.query = "rank";
  std::vector<std::string> ids;
  if (!album_id.empty()) image_db().get_image_ids(query, &ids);
  // Only the number of ids matters here. 20 images give 19 / 20 = 0 further pages, 21 give 1, 45
  // give 2, and an empty album gives -1.
  const int count = static_cast<int>(ids.size());
  // Further pages of 20 after the first: the ceiling of (n - 20) / 20.
  const int further = count == 0 ? -1 : (count - 1) / 20;
  fill_markup(page, "{$maxPage}", std::to_string(further));

  std::vector<ImageRecord> first;
  if (!album_id.empty()) image_db().get_images_by_cats(album_id, 0, &first);
  std::string items;
  int k = 0;
  for (const ImageRecord& image : first) {
    ++k;
    items += image_rank_item(image, 10 * (k + 1));
  }
  const std::string list =
      items.empty() ? std::string() : "<ul class=\"thumbnails ui-sortable\">" + items + "</ul>";
  // The frame is filled before the thumbnails go in, so the frame's markers are not looked for in
  // the image items.
  parts->fill_admin_frame(page_name, page);
  fill_markup_all(page, "{$thumbnails}", list);
}

// The album's parent: the path element before the album's own id; "0" at
// the top level or for an empty path; the last element when the id is not
// on the path.
std::string parent_of(const std::vector<std::string>& path, const std::string& album_id) {
  // For path "2,5,9", album 9 has parent "5" and album 2 has parent "0".
  for (size_t i = 0; i < path.size(); ++i) {
    if (std::string(trim_blanks(path[i])) == album_id) return i == 0 ? "0" : path[i - 1];
  }
  return path.empty() ? "0" : path.back();
}

// Draws the properties tab: the cover, a line of facts about the photos, the edit fields and the
// delete box. The smaller pieces are put together as separate strings first and then set into the
// page.
void render_properties_tab(AdminPageParts* parts, const std::string& page_name,
                           const std::string& info, const CategoryRecord& album,
                           const std::string& title, std::string* page) {
  load_template(kAdminCatPropertiesTemplate, page);
  fill_markup(page, "{$titlename}", title);
  const std::string photo = escape_for(album.representative_picture_id, TextContext::kAttribute);
  fill_markup(page, "{$photo}", photo);
  parts->fill_admin_frame(page_name, page);

  std::vector<ImageRecord> found;
  if (!album.representative_picture_id.empty())
    image_db().get_images_by_ids(album.representative_picture_id, &found);
  // Without a cover, or when its id finds no image, an empty record stands in and both addresses
  // stay empty.
  const ImageRecord cover = found.empty() ? ImageRecord() : found.front();
  std::string own_url;
  std::string thumb_url;
  if (!found.empty()) {
    media_url(&own_url, MediaUrlKind::kOwnThumbnail, cover);
    media_url(&thumb_url, MediaUrlKind::kThumbnail, cover);
  }

  int64_t lowest = 0;
  int64_t highest = 0;
  std::vector<std::string> ids;
  // Besides the ids this yields the earliest and latest date of the photos, which the facts line
  // shows further down. Equal dates choose the wording for a single day.
  if (!album.id.empty()) image_db().get_category_images(album.id, &lowest, &highest, &ids);
  std::string facts;
  std::string links_item;
  std::string cell;
  if (!ids.empty()) {
    facts = snippet(lowest == highest ? "albumLinks_p1" : "albumLinks_p");
    translate_marks(&facts);
    // Each call fills the next "%d" still open, so the order of the two calls matters: first the
    // photo count, then the album id.
    fill_markup(&facts, "%d", std::to_string(album.image_count));
    fill_markup(&facts, "%d", escape_for(album.id, TextContext::kHtml));
    links_item = snippet("manage_photos_li");
    fill_text_all(&links_item, "{$cat_id}", album.id, TextContext::kAttribute);
    cell = snippet("cat_albumThumbnail");
  } else {
    facts = snippet("albumLinks_p0");
    translate_marks(&facts);
    fill_markup(&facts, "%d", escape_for(album.id, TextContext::kHtml));
  }
  // For an album without photos the cell is still an empty string, so these fills find nothing and
  // the thumbnail's place on the page ends up blank.
  fill_text(&cell, "{$oriurl}", own_url, TextContext::kAttribute);
  fill_text_all(&cell, "{$repsrc}", thumb_url, TextContext::kAttribute);
  fill_markup_all(&cell, "{$photo}", photo);
  fill_text_all(&cell, "{$cat_id}", album.id, TextContext::kAttribute);
  // The cell holds both a picture and a player part, and one of them is hidden: an mp3 or mp4
  // cover hides the picture and shows its duration, other covers hide the player.
  const bool media = cover.ext == "mp3" || cover.ext == "mp4";
  fill_markup_all(&cell, "g='display_pic'", media ? "style=\"display:none;\"" : "");
  fill_markup_all(&cell, "g='display_vdo'", media ? "" : "style=\"display:none;\"");
  std::string duration;
  if (media) format_duration(&duration, cover.duration);
  fill_text(&cell, "{$duration}", duration, TextContext::kHtml);

  fill_markup(page, "{$manage_photos_li}", links_item);
  fill_markup(page, "{$albumThumbnail}", cell);
  fill_markup_all(page, "{$photo}", photo);

  if (!ids.empty()) {
    fill_markup(&facts, "%s", format_display_date(lowest, "0"));
    fill_markup(&facts, "%s", format_display_date(highest, "0"));
  }
  if (!album.dir.empty()) facts += ", " + escape_for(album.dir, TextContext::kHtml);
  fill_markup(page, "{$albumLinks_p}", facts);

  std::vector<std::string> path;
  split_string(",", true, "", &path, album.uppercats);
  const std::string parent = parent_of(path, album.id);
  fill_text_all(page, "{$cat_id}", album.id, TextContext::kAttribute);
  fill_text(page, "{$comment}", album.comment, TextContext::kHtml);
  fill_text(page, "{$name}", album.name, TextContext::kAttribute);
  // The quotes are written as entities, since plain ones would end a double-quoted attribute.
  fill_markup(page, "{$parent}", "&quot;" + escape_for(parent, TextContext::kAttribute) + "&quot;");
  fill_markup(page, "{$cat_infos}", info);
  fill_text(page, "{$parent_id}", parent, TextContext::kAttribute);

  std::string box = snippet("delete_popin");
  // Translation comes before the album name is filled in, so the name is not itself searched for
  // translation marks.
  translate_marks(&box);
  fill_text(&box, "%s", album.name, TextContext::kHtml);
  fill_markup(&box, "%d", std::to_string(ids.size()));
  fill_text(&box, "{$cat_id}", album.id, TextContext::kAttribute);
  fill_markup(page, "{$delete_popin}", box);
}

}  // namespace

// snippet_text is a copy, so the caller can pass the same unfilled options for each of its three
// lists.
std::string AdminPageParts::build_image_order_options(std::string snippet_text, std::string key) {
  static constexpr const char* kOptions[][2] = {
      {"g='none'", ""},
      {"g='file ASC'", "file ASC"},
      {"g='file DESC'", "file DESC"},
      {"g='name ASC'", "name ASC"},
      {"g='name DESC'", "name DESC"},
      {"g='date_creation DESC'", "date_creation DESC"},
      {"g='date_creation ASC'", "date_creation ASC"},
      {"g='date_available DESC'", "date_available DESC"},
      {"g='date_available ASC'", "date_available ASC"},
      {"g='hit DESC'", "hit DESC"},
      {"g='hit ASC'", "hit ASC"},
      {"g='rank asc'", "rank asc"},
  };
  // Every marker is replaced, by the selected attribute or by nothing, so none is left in the
  // page. The match is exact, upper and lower case included, and a key outside the table selects
  // no option.
  for (const auto& option : kOptions)
    fill_markup(&snippet_text, option[0], key == option[1] ? "selected=\"selected\"" : "");
  return snippet_text;
}

// Draws one of two tabs for the album in the query: the properties when properties= has a value,
// otherwise the image order. The info text reaches the properties tab alone.
int AdminPageParts::render_album_page(std::string page_name, PageRequest request, std::string info,
                                      std::string* page) {
  page->clear();
  std::string album_id;
  std::string properties;
  get_query_param("category=", &album_id, request.query, 0);
  get_query_param("properties=", &properties, request.query, 0);
  // Only an album id reaches the page's addresses.
  int64_t parsed = 0;
  if (!parse_decimal(album_id, INT64_MAX, &parsed)) album_id.clear();

  CategoryRecord album = CategoryRecord_init();
  for (const CategoryRecord& cached : gallery_state().cached_categories()) {
    // The test for an empty id keeps a rejected id from matching a record; the freshly initialised
    // album is then used.
    if (cached.id == album_id && !album_id.empty()) {
      album = cached;
      break;
    }
  }
  std::string title;
  // Passing the id second gives the trail its properties=1 links, which the image order tab
  // rewrites.
  build_album_title_links("", album_id, &title);
  if (properties.empty()) {
    render_image_order_tab(this, page_name, album_id, album, title, page);
  } else {
    render_properties_tab(this, page_name, info, album, title, page);
  }
  return 0;
}

}  // namespace gallery
