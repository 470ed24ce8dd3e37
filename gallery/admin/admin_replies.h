// The small replies of the administration GET handler, which answer a
// page's script and carry no frame: the size of the data folder, the media
// player of one item and a page of the image-order editor's items.
#pragma once

#include <string>

#include "base/page_request.h"
#include "storage/records.h"

namespace gallery {

// "12.34GB": the size of every file below the root's data folder.
void storage_size_reply(PageReply* reply);

// The audio or video player of image `id=`; empty for any other item.
void play_box_reply(const PageRequest& request, PageReply* reply);

// Page `idx=` (20 images) of album `cat_id=` in manual order, as items of
// the image-order editor; page k's ranks start at k * 200 + 20. A negative
// page counts as page 0.
void image_rank_reply(const PageRequest& request, PageReply* reply);

// One item of the image-order editor: the image's small thumbnail, its name
// and the hidden field "rank_<id>" holding `rank`.
std::string image_rank_item(const ImageRecord& image, int rank);

}  // namespace gallery
