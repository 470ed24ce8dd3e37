#include "site/picture/picture_render.h"

#include <algorithm>
#include <vector>

#include "base/string_util.h"
#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/page_title.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/translation_marks.h"
#include "pages/view_urls.h"
#include "site/index_session.h"
#include "site/picture/picture_viewer.h"
#include "storage/listing_query.h"

namespace gallery {
namespace {

// The viewer holds at most this many items when the page is built; a longer
// list is fetched whole by the page's script afterwards.
constexpr int kViewerWindow = 300;

constexpr char kHiding[] = "style=\"display:none;\"";

// The one slideshow value the page's script acts on.
constexpr char kSlideshowPlay[] = "+play-true";

std::string arrows(int position, int count) {
  std::string previous = snippet("picture_pre");
  std::string next = snippet("picture_next");
  if (count == 1) {
    fill_markup(&previous, "g='pre'", kHiding);
    fill_markup(&next, "g='next'", kHiding);
  } else {
    fill_markup(&next, "g='next'", position == count - 1 ? kHiding : "");
    fill_markup(&previous, "g='pre'", position == 0 ? kHiding : "");
  }
  std::string bar = snippet("calendar_nav");
  fill_markup(&bar, "{$calItem}", previous + next);
  return bar;
}

std::string button(const char* span_id, const char* snippet_id) {
  return std::string("<span id=\"") + span_id + "\" >" + snippet(snippet_id) + "</span>";
}

std::string action_buttons(bool favorite, bool in_album) {
  std::string buttons = button("cmdslideshow", "actionButtons_slideshow_start");
  buttons += button("cmdMetadata", "actionButtons_metadata");
  buttons += button("cmddownload", "actionButtons_download");
  buttons +=
      button("cmdfavorite", favorite ? "actionButtons_favorite_del" : "actionButtons_favorite_add");
  if (in_album) buttons += button("cmdSetRepresentative", "actionButtons_representative");
  buttons += button("cmdedit", "actionButtons_editphoto");
  buttons += button("cmdCaddie", "actionButtons_cmdCaddie");
  return buttons;
}

bool lists_image(const std::vector<std::string>& ids, const std::string& image_id) {
  return std::find(ids.begin(), ids.end(), image_id) != ids.end();
}

// The listing the page shows: the one its link names (the stamp of the
// listing the thumbnails belong to), whatever another tab showed since.
// Without a remembered one the kept listing from the index page may belong
// to another tab or to an earlier visit: unless it is the view the address
// names and holds the image, the address's own listing is shown, if that
// one holds the image. Returns the stamp the page's requests name.
int64_t show_address_listing(const PageRequest& request, const IndexQuery& address,
                             const std::string& image_id) {
  GalleryState& state = gallery_state();
  IndexSession& session = index_session();
  const int64_t named = listing_stamp(request.query);
  if (named != 0 && session.use_listing(named) == 0) {
    const std::vector<std::string> ids = state.current_image_ids();
    const auto found = std::find(ids.begin(), ids.end(), image_id);
    if (found != ids.end())
      state.viewer_page = static_cast<int>((found - ids.begin()) / kImagesPerBlock);
    return named;
  }
  if (build_picture_url(state.result_query) == build_picture_url(address) &&
      lists_image(state.current_image_ids(), image_id))
    return session.remember_listing();
  const IndexQuery kept = state.result_query;
  state.result_query = address;
  state.clear_search_cache();
  const std::vector<std::string> ids = state.current_image_ids();
  const auto found = std::find(ids.begin(), ids.end(), image_id);
  if (found == ids.end()) {
    state.result_query = kept;
    state.clear_search_cache();
    return session.remember_listing();
  }
  // The index page rebuilds its own listing on its next visit; the viewer
  // opens on the block that holds the image.
  session.reset_index_session();
  state.viewer_page = static_cast<int>((found - ids.begin()) / kImagesPerBlock);
  return session.remember_listing();
}

}  // namespace

int locate_image(std::string image_id, int* position, int* favorite) {
  GalleryState& state = gallery_state();
  const std::vector<std::string> ids = state.current_image_ids();
  const auto found = std::find(ids.begin(), ids.end(), image_id);
  *position = static_cast<int>(found - ids.begin());
  *favorite = std::any_of(state.favorites.begin(), state.favorites.end(),
                          [&](const StringPair& f) { return f.second == image_id; })
                  ? 1
                  : 0;
  return found == ids.end() ? 1 : 0;
}

int render_picture_page(PageRequest request, std::string* page) {
  GalleryState& state = gallery_state();
  IndexQuery query;
  parse_index_query(request, &query);
  if (query.image_order.empty()) query.image_order = state.sort_code;
  std::string image_id = query_value("id=", request.query);
  if (image_id.empty()) image_id = "0";
  const std::string slideshow =
      query_value("slideshow=", request.query) == kSlideshowPlay ? kSlideshowPlay : "";

  const int64_t listing = show_address_listing(request, query, image_id);
  int position = 0;
  int favorite = 0;
  locate_image(image_id, &position, &favorite);
  const int count = state.current_image_count();

  std::string html;
  load_template(kPictureTemplate, &html);
  fill_markup(&html, "{$PHOTO}", std::to_string(position + 1) + " / " + std::to_string(count));
  fill_markup(&html, "{$readonly}", std::to_string(state.read_only));
  fill_markup(&html, "{$total}", std::to_string(count));
  fill_markup(&html, "{$listing}", std::to_string(listing));

  int start = 0;
  int end = 0;
  int page_index = 0;
  if (count > kViewerWindow) {
    page_index = std::max(state.viewer_page, 0);
    if (page_index > 0) {
      start = page_index * kImagesPerBlock - kImagesPerBlock;
      end = page_index * kImagesPerBlock + 2 * kImagesPerBlock;
    } else {
      end = kViewerWindow;
    }
  }
  fill_markup(&html, "{$nbPage}", std::to_string(page_index));

  fill_text(&html, "{$GALLERY_TITLE}", state.title, TextContext::kHtml);
  fill_markup(&html, "{$init}", std::to_string(position));
  fill_markup(&html, "{$slideshow}", slideshow);
  fill_text(&html, "{$category}", query.category, TextContext::kAttribute);

  if (page_index > 0) query.query += "&start=" + std::to_string(page_index * kImagesPerBlock);
  const bool in_album = !query.category.empty();
  std::string title;
  build_page_title(&title, "picture.html", query, image_id, count);
  fill_markup(&html, "{$title}", title);

  fill_markup(&html, "{$calendar_nav}", arrows(position, count));
  fill_markup(&html, "{$actionButtons}", action_buttons(favorite == 1, in_album));

  translate_marks(&html);

  // After the translation pass: the items are never translated.
  std::string items;
  render_viewer_items(start, end, &items);
  fill_markup(&html, "{$picture_content}", items);
  *page = std::move(html);
  return 0;
}

}  // namespace gallery
