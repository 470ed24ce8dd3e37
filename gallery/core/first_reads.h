// The whole-gallery reads that nearly every first page after a gallery is
// opened waits for: the albums with their counts, the count of images in
// albums, and the tags with theirs. Made by the first page, one after
// another on the one connection with a cold page cache, they took seconds
// at a million images. Here they start as the gallery is opened, side by
// side on threads, each on a short-lived read-only connection of its own,
// so that the first page finds them done or under way. Their results wait
// in ReadAheadSlots that the caches take them from (gallery_state.h), keyed
// by the database file and given only while no content was written since
// the read began. (The quick search's copy, which only a search needs, is
// read side by side when asked for: QuickSearchCache.)
#pragma once

#include <sqlite3.h>

#include <vector>

#include "storage/read_ahead_slot.h"
#include "storage/records.h"

namespace gallery {

// The albums as get_categories("") gives them, summed by sum_category_tree.
ReadAheadSlot<std::vector<CategoryRecord>>& first_albums();
// The count of images in an album, as get_nb_cat_images gives it.
ReadAheadSlot<int>& first_in_album_count();
// The tags as get_tags("") gives them.
ReadAheadSlot<std::vector<TagRecord>>& first_tags();

// Starts the reads of the database `db` is open on, once per database file
// in the process, and returns at once. Nothing starts for a database without a file, opened
// read-only or without the write-ahead journal, inside a transaction, or while reads of an earlier
// start are under way. Called with the request mutex held.
void start_first_reads(sqlite3* db);

// Interrupts the reads under way and waits for their threads: before the
// database they read is closed.
void stop_first_reads();

}  // namespace gallery
