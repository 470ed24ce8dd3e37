// The thumbnail grid of the index page: the one process-wide box size that
// the visitor picks in the size switch, and the builders that use it (the
// image items of the grid, the size switch and the action bar above it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/listing_query.h"
#include "storage/records.h"

namespace gallery {

// Threads: only requests that hold the request mutex (base/request_lock.h) call it.
class ThumbnailView {
 public:
  float width = 144;   // box width in pixels
  float height = 144;  // box height in pixels, also the grid's row height

  // Sets the box of a display name: "square" 120 x 120, "small" 240 x 240,
  // "medium" 432 x 324, "large" 576 x 432, any other name 144 x 144
  // (compared exactly). Returns 0.
  int set_derivative_size(std::string display);

  float get_thumbnail_height() const { return height; }

  // The grid items of `images`, in list order, with a date heading before
  // each new day when the listing is ordered by a date. A query whose page
  // is "0" is the first page of a listing: the items come inside the
  // "thumbnails" snippet ("" when there are none) and the date grouping
  // starts afresh; any other page gives the bare items and continues the
  // grouping of the page before (GalleryState::last_day_heading). The
  // picture links name `listing` (the index session's stamp of the listing
  // shown; 0 names none), so that the picture page shows that listing
  // whatever another tab showed since. Names and addresses are escaped for
  // the attributes they fill. Returns out.
  std::string* build_image_thumbnails(std::string* out, IndexQuery query,
                                      std::vector<ImageRecord> images, int64_t listing);

  // The entries of the size switch, each linking to `link` + "&display=" +
  // its name, the entry of `display` marked (the thumb entry for any name
  // but small, medium and large); sets the box of `display`, so a "square"
  // listing keeps its 120 x 120 on the pages that follow. Returns out.
  std::string* build_derivative_switch(std::string* out, std::string display, std::string link);

  // The action bar of the index page for the view of `query`: sort box, size
  // switch, download, favorites, caddie, edit, slideshow, search rules and
  // calendar-mode buttons as the view calls for them. `start_image_id` is the
  // id of the image at the listing's start ("" when it shows none), and the
  // slideshow link names the listing of `stamp` as the thumbnails do.
  // Returns out.
  std::string* build_category_actions(std::string* out, std::string start_image_id,
                                      IndexQuery query, int64_t stamp);
};

ThumbnailView& thumbnail_view();

}  // namespace gallery
