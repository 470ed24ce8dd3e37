// The whole-gallery reads that the first pages after a gallery is opened
// wait for: the albums with their counts, the count of images in albums,
// the tags with theirs, and the quick search's copy. Made by the first page,
// one after another on the one connection with a cold page cache, they took
// seconds at a million images. Here they start as the gallery is opened,
// side by side on threads, each on short-lived read-only connections of its
// own (the quick search's copy on several, by ranges of image ids), so that
// the first page finds them done or under way. Their results wait in
// ReadAheadSlots that the caches take them from (gallery_state.h,
// QuickSearchCache), keyed by the database file and given only while no
// content was written since the read began.
#pragma once

#include <sqlite3.h>

#include <vector>

#include "storage/image_order.h"
#include "storage/read_ahead_slot.h"
#include "storage/records.h"

namespace gallery {

// The albums as get_categories("") gives them, summed by sum_category_tree.
ReadAheadSlot<std::vector<CategoryRecord>>& first_albums();
// The count of images in an album, as get_nb_cat_images gives it.
ReadAheadSlot<int>& first_in_album_count();
// The tags as get_tags("") gives them.
ReadAheadSlot<std::vector<TagRecord>>& first_tags();

// Starts the reads of the database `db` is open on, the quick search's
// copy in `quick_search_order`, once per database file in the process, and
// returns at once. Nothing starts for a database without a file, opened
// read-only or without the write-ahead journal, inside a transaction, or while reads of an earlier
// start are under way. Called with the request mutex held.
void start_first_reads(sqlite3* db, const std::vector<OrderCriterion>& quick_search_order);

// Interrupts the reads under way and waits for their threads: before the
// database they read is closed.
void stop_first_reads();

// How many connections the quick search's copy is read on.
size_t first_read_parts();

}  // namespace gallery
