// What the picture page's viewer is built from and asks for while the
// visitor browses: the item list it pages through, the detail reply shown
// beside the current item (name, albums, tags, date, the short EXIF text)
// and the source reply of an item whose cover changed. Every position is a
// 0-based index into the current result list of the gallery state.
#pragma once

#include <map>
#include <string>

#include "base/page_request.h"
#include "storage/records.h"

namespace gallery {

// Sets *out to "<ul>" + one list element per item of the window + " </ul>".
// The window (0, 0) is the whole current result list; any other (start, end)
// the items at 1-based positions p with start < p <= end. Sound and video
// items carry their size (a sound item's fitted into 576 x 432) and duration,
// images their rotation; ids without a row are left out. Returns 0.
int render_viewer_items(int start, int end, std::string* out);

// The EXIF orientation code as degrees for the page: 6 "90", 8 "-90",
// 3 "180", anything else "0".
std::string rotation_text(int orientation);

// The position that `idx=` names: its leading integer (a sign included), 0
// when there is none; -1 for a number beyond the int range.
int picture_index(const std::string& query);

// The image id at `idx=` of the current result list, or "0" when the list
// has no such position.
std::string image_id_at(PageRequest request);

// The detail reply of act=get_data and act=metadata. `count_mode` "all"
// fills the favorite, caddie and representative buttons and counts a view
// (unless cbox= is set); "only" leaves them empty and counts nothing.
// `metadata_mode` "metadata" appends the EXIF text of the stored file.
// Replies {"stat": "del"} for a picid= that left the list and
// {"stat": "error"} when no record is found. Returns 0.
int picture_detail_json(std::string count_mode, std::string metadata_mode, PageRequest request,
                        PageReply* reply);

// The source reply of act=get_src: id, src and rotate of the item at idx=.
// src names the stored file of an image without a cover, the thumbnail of
// one with a cover (the page appends "_coi.png"), and the video icon for a
// video without a cover. Returns 0.
int picture_source_json(PageRequest request, PageReply* reply);

// "Make:" and the maker text of the stored image (escaped as HTML text), or
// "" when the file cannot be read or has no maker tag. `stored_path` begins
// with "/_upload/"; the file lies below data/<gallery>/ of the root folder.
std::string exif_summary_html(std::string stored_path);

// The same text from facts already read (read_exif_info with mode ""): ""
// without a "Make" fact.
std::string exif_summary_of(const std::map<std::string, std::string>& facts);

}  // namespace gallery
