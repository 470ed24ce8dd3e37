/*
 * Builds the album grid as finished HTML. The mode and the id list first pick the albums, one
 * query then fetches their representative images together, and a loop fills a tile snippet for
 * each album that has photos in or below it. The joined tiles get their list element last, so a
 * gallery without photos gives an empty string and not an empty grid. The caller puts the result
 * into the page's slot as a separate step.
 */
#include "site/album_thumbnails.h"

#include <algorithm>

#include "base/string_util.h"
#include "core/album_path.h"
#include "core/category_tree.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/media_urls.h"
#include "pages/page_fill.h"
#include "pages/page_helpers.h"
#include "pages/translation_marks.h"
#include "site/album_menu.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

constexpr float kTileBox = 240;

// An empty `ids` wins over the mode, so "recent_cats" without ids also gives the top-level albums.
// In that mode the outer loop runs over the ids, which keeps their order: "7,3" gives album 7
// before album 3. An id that matches no album adds nothing, and a repeated id adds its album
// again.
std::vector<CategoryRecord> select_albums(const std::string& mode, const std::string& ids,
                                          const std::vector<CategoryRecord>& albums) {
  std::vector<CategoryRecord> chosen;
  if (ids.empty()) {
    for (const CategoryRecord& album : albums) {
      if (album.uppercats == album.id) chosen.push_back(album);
    }
  } else if (mode == "recent_cats") {
    std::vector<std::string> pieces;
    split_string(",", true, "", &pieces, ids);
    for (const std::string& piece : pieces) {
      for (const CategoryRecord& album : albums) {
        if (album.id == piece) chosen.push_back(album);
      }
    }
  } else {
    collect_subcategories(ids, albums, &chosen);
  }
  return chosen;
}

}  // namespace

std::string* build_album_thumbnails(std::string* out, std::string mode, std::string ids,
                                    const std::vector<CategoryRecord>& albums) {
  const std::vector<CategoryRecord> chosen = select_albums(mode, ids, albums);

  std::string representative_ids;
  for (const CategoryRecord& album : chosen) {
    if (album.representative_picture_id.empty()) continue;
    if (!representative_ids.empty()) representative_ids += ",";
    representative_ids += album.representative_picture_id;
  }
  std::vector<ImageRecord> images;
  // The ids are joined so that one query serves the whole grid. Without a representative there is
  // nothing to ask for and the query is skipped.
  if (!representative_ids.empty()) image_db().get_images_by_ids(representative_ids, &images);

  std::string tiles;
  for (const CategoryRecord& album : chosen) {
    // The sum is made in 64 bits, as two large 32-bit counts could overflow before the comparison.
    if (int64_t{album.image_count} + album.subalbum_image_count <= 0) continue;

    // Stays a default record when the album has no representative or its image was not found; the
    // empty id then selects the "_0" snippet below.
    ImageRecord image;
    for (const ImageRecord& candidate : images) {
      if (candidate.id == album.representative_picture_id) {
        image = candidate;
        break;
      }
    }
    std::string address;
    media_url(&address, MediaUrlKind::kThumbnail, image);
    std::string tile =
        snippet(image.id.empty() ? "thumbnailCategories_li_0" : "thumbnailCategories_li");

    std::string photos;
    if (album.image_count >= 1) {
      photos = snippet(album.image_count == 1 ? "str_photo" : "str_photos");
      std::string count;
      translate_marks(&photos, int_to_string(&count, album.image_count));
    }

    std::string name = album.name;
    if (mode == "recent_cats") uppercats_to_path(album.uppercats, albums, &name);

    // The longer side becomes the box side; a smaller image keeps its size.
    float w = static_cast<float>(image.width);
    float h = static_cast<float>(image.height);
    // A 4000 x 3000 image becomes 240 x 180 and a 3000 x 4000 one 180 x 240. The shorter side is
    // computed first, because it needs the longer side's old value. An image of 0 x 0 skips the
    // branch, so zero is not divided by zero.
    if (!(kTileBox > w && kTileBox > h)) {
      if (w / h >= 1.0f) {
        h = h / w * kTileBox;
        w = kTileBox;
      } else {
        w = w / h * kTileBox;
        h = kTileBox;
      }
    }

    fill_markup(&tile, "{$photo}", photos);
    fill_text_all(&tile, "{$name}", name, TextContext::kAttribute);
    fill_text_all(&tile, "{$id}", album.id, TextContext::kUrlComponent);
    fill_text(&tile, "{$png}", address, TextContext::kAttribute);
    std::string number;
    fill_markup(&tile, "{$width}", int_to_string(&number, whole_pixels(w)));
    fill_markup(&tile, "{$height}", int_to_string(&number, whole_pixels(h)));
    translate_marks(&tile);
    // Filled after the tile's translation, as the badge arrives already translated.
    fill_markup(&tile, "{$imglast}", recent_badge(album.date_available));

    std::string sub_albums;
    if (album.subalbum_count > 0) {
      sub_albums = snippet(album.subalbum_count == 1 ? "str_sub_album" : "str_sub_albums");
      if (!sub_albums.empty()) {
        translate_marks(&sub_albums);
        std::string count;
        replace_first("%d", int_to_string(&count, album.subalbum_count), &sub_albums);
        std::string sub_photos;
        photo_count_text(&sub_photos, album.subalbum_image_count);
        // "12 photos in 2 sub-albums": the two texts are words of one phrase.
        sub_albums = "<br/>" + sub_photos + " " + sub_albums;
      }
    }
    // Filled even when there are no sub-albums, so that the placeholder does not stay in the tile.
    fill_markup_all(&tile, "{$sub-albums}", sub_albums);
    tiles += tile;
  }

  if (tiles.empty()) {
    out->clear();
  } else {
    *out =
        " <div class=\"module-center\" ><ul class=\"small-block-grid-1 medium-block-grid-2 "
        "large-block-grid-3 items\" style=\"visibility: visible;\">" +
        tiles + "</ul></div>";
  }
  return out;
}

void put_album_tiles(std::string* page, std::string_view tiles) {
  // The album row holds the page's only slot: the rest is markup of the
  // system's own or escaped text, which never holds "<". Below it stand
  // only the thumbnails and the page's end.
  fill_slot(page, kAlbumTilesSlot, tiles);
}

}  // namespace gallery
