// The whole-gallery reads that nearly every first page after a gallery is
// opened waits for: the albums with their counts, the count of images in
// albums, the tags with theirs, the day counts of the calendar by posting
// day, and the quick search's copy. Made by the first page, one after
// another on the one connection with a cold page cache, they took seconds
// at a million images. Here they start as the gallery is opened, side by
// side on threads, each on short-lived read-only connections of its own
// (the quick search's copy on several, by ranges of image ids), so that
// the first page finds them done or under way. Their results wait in
// ReadAheadSlots that the caches take them from (gallery_state.h,
// QuickSearchCache), keyed by the database file and given only while no
// content was written since the read began.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "storage/image_order.h"
#include "storage/listing_sql.h"
#include "storage/read_ahead_slot.h"
#include "storage/records.h"

namespace gallery {

// The albums as get_categories("") gives them, summed by sum_category_tree.
ReadAheadSlot<std::vector<CategoryRecord>>& first_albums();
// The count of images in an album, as get_nb_cat_images gives it.
ReadAheadSlot<int>& first_in_album_count();
// The tags as get_tags("") gives them.
ReadAheadSlot<std::vector<TagRecord>>& first_tags();
// The day counts of the calendar listing by posting day with nothing else
// asked for, as ImageDb::get_image_cal gives them, keyed by
// first_day_counts_key: a calendar page takes them only when its own
// condition is the one read.
ReadAheadSlot<std::map<int64_t, int32_t>>& first_day_counts();
// The key of the day counts of the database `database` (database_file_identity)
// for the day-count statement `condition` (ImageDb::build_calendar_query).
std::string first_day_counts_key(const std::string& database, const ListingSql& condition);

// Starts the reads of the database `db` is open on, the quick search's
// copy in `quick_search_order`, once per database file in the process, and
// returns at once. Nothing starts for a database without a file, opened
// read-only or without the write-ahead journal, inside a transaction, or while reads of an earlier
// start are under way. Called with the request mutex held.
void start_first_reads(sqlite3* db, const std::vector<OrderCriterion>& quick_search_order);

// Interrupts the reads under way and waits for their threads: before the
// database they read is closed.
void stop_first_reads();

}  // namespace gallery
