#include "site/thumbnail_page.h"

#include <charconv>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/translation_marks.h"
#include "site/index_session.h"
#include "site/thumbnail_view.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

// A page number: decimal digits only, at most the largest listing number.
bool parse_page_number(const std::string& text, int64_t* page) {
  if (text.empty()) {
    *page = 0;
    return true;
  }
  for (char c : text)
    if (c < '0' || c > '9') return false;
  int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || value > kMaxListingNumber) return false;
  *page = value;
  return true;
}

}  // namespace

int render_thumbnail_page(PageRequest request, PageReply* reply) {
  reply->content_type = "text/html";
  reply->body = " ";
  IndexSession& session = index_session();
  std::string page_text;
  get_query_param("page=", &page_text, request.query, 0);
  int64_t page = 0;
  if (!parse_page_number(page_text, &page)) return 0;
  // The page that asks names its listing: it goes on with that one, not
  // with whatever listing another tab showed since; a listing no longer
  // remembered gets no more thumbnails rather than another listing's.
  if (!query_value("listing=", request.query).empty() &&
      session.recall_listing(listing_stamp(request.query), page) != 0)
    return 0;
  IndexQuery query = session.last_query;
  query.page = page_text;

  // Both numbers are at most 10^9, so the position fits; it is then held
  // to the list, so that no page reads outside it.
  const int64_t first = listing_position(query.start) + kImagesPerPage * page;
  const std::vector<std::string> ids = gallery_state().current_image_ids(first, kImagesPerPage);
  if (ids.empty()) return 0;
  const std::string joined = join_id_texts(ids);
  std::vector<ImageRecord> images;
  image_db().get_images_by_ids(joined, &images);
  session.append_current_images(images);

  std::string items;
  thumbnail_view().build_image_thumbnails(&items, query, images, session.remember_listing());
  session.keep_day_heading();
  // The items are inserted as they are: their marks are resolved here, as a
  // whole page's are at its end.
  translate_marks(&items);
  if (!items.empty()) reply->body = items;
  return 0;
}

}  // namespace gallery
