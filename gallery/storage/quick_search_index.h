// The quick search answered from memory: a copy of what it matches (author,
// file name, comment and name of every image in an album, and the names of
// its tags), in the gallery's default order, and the tag links, which also
// give the tag menubar of a result.
//
// The statement of the quick search reads and matches every image row with
// LIKE until it has its ids; at 100,000 images that is most of the table for
// each search. The copy is read once and kept while none of what it holds
// is written (image_text_generation, content_changes.h), for each of the
// two galleries, so that a search scans a few megabytes of folded text
// instead; a write that names the images it changed is followed in place
// (follow) instead of reading the copy again.
//
// It finds exactly what the statement finds. LIKE folds ASCII letters only
// and compares characters as the engine reads UTF-8; on valid UTF-8 that is
// a byte search of the folded word in the folded text, which is what the
// copy does, for the texts and the tag names alike. Texts and names the
// engine would read otherwise (invalid UTF-8, a NUL, U+FFFE or U+FFFF) are
// matched with the engine's own LIKE (sqlite3_strlike); a word the byte
// search cannot decide is left to the statement (find returns false).
// Images that sort alike in the order come as the statement's engine gives
// them (ties_come_by_descending_id).
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "storage/id_list.h"
#include "storage/image_order.h"
#include "storage/read_ahead_slot.h"
#include "storage/records.h"

namespace gallery {

class QuickSearchIndex {
 public:
  // Reads every image in an album with its texts, in `order` (the gallery's
  // default order; the rank criterion is the id), and every tag link.
  // SQLITE_OK or the failing code.
  static int read(sqlite3* db, const std::vector<OrderCriterion>& order, QuickSearchIndex* out);
  // read() over several connections to one database, side by side: each
  // reads the images, album links and tag links of one range of image ids
  // on a thread of its own, and the ranges are joined in id order. The
  // copy is the one read() gives on any of them, provided that they all
  // see the same content (the caller makes sure that nothing is written
  // meanwhile). `readers` holds at least one handle.
  static int read_side_by_side(const std::vector<sqlite3*>& readers,
                               const std::vector<OrderCriterion>& order, QuickSearchIndex* out);

  // `old` (read in `order`) brought up to date with a write that changed
  // only the rows, album links and tag links of `images` (ascending, ids of
  // no image allowed) and, with `tags_changed`, the tags: exactly what read
  // would give now, with a few reads per image instead of every row.
  // SQLITE_OK; SQLITE_ABORT when the change cannot be followed (an order
  // only the engine makes, values it does not compare); or the failing code.
  static int follow(sqlite3* db, const QuickSearchIndex& old,
                    const std::vector<OrderCriterion>& order, const std::vector<int64_t>& images,
                    bool tags_changed, QuickSearchIndex* out);

  // Appends the ids, in order, of at most `limit` images that every one of
  // `words` (the words of the search) matches, as the quick search's
  // statement would. False, with nothing appended, when a word is one the
  // copy cannot decide: then the statement must run.
  bool find(const std::vector<std::string>& words, size_t limit, std::vector<int64_t>* ids) const;

  // What find(words, limit) gives now, from `found`, what it gave before a
  // write that changed only the images `changed` (ascending), when this copy
  // has followed that write: into *ids, reading the changed images alone.
  // False when only find itself can tell (a full list that lost an image,
  // a word the copy cannot decide).
  bool follow_found(const std::vector<std::string>& words, size_t limit,
                    const std::vector<int64_t>& found, const std::vector<int64_t>& changed,
                    std::vector<int64_t>* ids) const;

  // Appends the tag menubar rows ("", tag id, name) of the images `ids`, as
  // the menubar's statement gives them: the images by ascending id, the
  // tags of each by ascending id, each tag once.
  void menubar_tags(const IdList& ids, std::vector<ImageTagRow>* rows) const;

  size_t image_count() const { return ids_.size(); }
  // The memory the copy holds, in bytes.
  size_t memory_bytes() const;

 private:
  friend class QuickSearchCache;
  struct Word;
  struct SortValue;
  struct ImageRow;
  struct RowSet;
  struct Part;
  struct RawTexts {
    uint32_t entry = 0;
    std::vector<std::string> fields;  // the texts that are not NULL
  };
  struct Link {
    int64_t image_id = 0;
    uint32_t slot = 0;  // into tag_ids_ and tag_names_
  };

  // The steps of read().
  static int read_rows(sqlite3* db, const std::vector<OrderCriterion>& order,
                       const std::vector<int64_t>& in_album, int64_t first, int64_t last,
                       RowSet* set);
  // The rows and tag links of the images of one range of ids (after
  // read_tags); safe beside other parts.
  void read_part(sqlite3* db, const std::vector<OrderCriterion>& order, Part* part) const;
  // The parts' rows in one set and their links in one list, in id order.
  static void join_parts(std::vector<Part>* parts, RowSet* set, std::vector<Link>* links);
  // A part's rows laid out in its order, ready to merge.
  static void arrange(Part* part);
  // The entries of the parts (each in order, ranges ascending) merged in
  // `order`, with their tags; the parts are emptied.
  void fill_entries(const std::vector<OrderCriterion>& order, std::vector<Part>* parts);
  static int order_rows(sqlite3* db, const std::vector<OrderCriterion>& order, const RowSet& set,
                        std::vector<uint32_t>* sequence);
  static void entry_texts(const ImageRow& row, const std::string& arena, std::string* folded,
                          std::vector<std::string>* raw);
  void append_entry(const ImageRow& row, const std::string& arena);
  int read_tags(sqlite3* db);
  void add_tag_folded(const std::string& name);
  bool tag_slot(sqlite3_stmt* s, int column, uint32_t* slot) const;
  int read_links(sqlite3* db, int64_t first, int64_t last, std::vector<Link>* links) const;
  // tag_starts_ and tag_slots_ from links_, for the rows of ids `row_ids`
  // (ascending) whose entries are `entry_of_row`.
  void place_links(const std::vector<int64_t>& row_ids, const std::vector<uint32_t>& entry_of_row);
  // The steps of follow().
  int read_changed(sqlite3* db, const std::vector<OrderCriterion>& order,
                   const std::vector<int64_t>& images, RowSet* set, std::vector<Link>* links) const;
  // The place of each fresh row among the entries `kept` (null: all).
  int place_changed(sqlite3* db, const std::vector<OrderCriterion>& order,
                    const std::vector<uint32_t>* kept, const RowSet& fresh,
                    std::vector<std::pair<size_t, uint32_t>>* places) const;
  void append_kept_entry(const QuickSearchIndex& old, uint32_t e,
                         const std::vector<uint32_t>& slot_map, size_t* raw_at);
  void merge_links(const QuickSearchIndex& old, const std::vector<int64_t>& images,
                   const std::vector<uint32_t>& slot_map, const std::vector<Link>& fresh);
  // follow() within this copy: for a few images, each moved out and back
  // in at its place. SQLITE_ABORT, with nothing changed, where only follow()
  // can (a tag gone or new between others); after another failure the copy
  // is unusable.
  int follow_in_place(sqlite3* db, const std::vector<OrderCriterion>& order,
                      const std::vector<int64_t>& images, bool tags_changed);
  int read_new_tags(sqlite3* db);
  void remove_entry(uint32_t e);
  void insert_entry(uint32_t e, const ImageRow& row, const std::string& arena,
                    const std::vector<uint32_t>& slots);
  void replace_links(int64_t image, const std::vector<Link>& fresh);

  // The words of a search, ready to match; false when one is a word the
  // copy cannot decide.
  bool prepare(const std::vector<std::string>& words, std::vector<Word>* prepared) const;
  bool matches(uint32_t entry, const Word& word) const;
  bool matches_raw(uint32_t entry, const Word& word) const;

  std::vector<int64_t> ids_;  // in the listing's order
  // Each image's folded texts, each followed by a NUL, one image after the
  // other: image e's are text_[starts_[e], starts_[e + 1]). Empty for an
  // image whose texts are in raw_.
  std::string text_;
  std::vector<uint32_t> starts_;
  // Image e's tags: tag_slots_[tag_starts_[e], tag_starts_[e + 1]).
  std::vector<uint32_t> tag_starts_;
  std::vector<uint32_t> tag_slots_;
  std::vector<int64_t> tag_ids_;
  std::vector<std::string> tag_names_;  // "" for NULL, which LIKE never matches
  // By slot: whether LIKE reads the name as its bytes (is_plain_utf8), and
  // then the name folded.
  std::vector<bool> tag_plain_;
  std::vector<std::string> tag_folded_;
  // Every link to a tag, of any image id, by image id then tag id.
  std::vector<Link> links_;
  // The images whose texts LIKE must read itself, by entry.
  std::vector<RawTexts> raw_;
  std::vector<bool> is_raw_;
  int pattern_limit_ = 0;       // the longest LIKE pattern the engine accepts
  bool engine_sorted_ = false;  // the engine made the order: follow() cannot
};

// The kept copies, one per database file in the order last asked for, read
// again after a write of what they hold or in another order. A copy is
// taken from the read made ahead as the gallery opened (first_reads.h)
// while nothing it holds was written since, else read side by side on the
// gallery's connection and read-only connections of its own to the same
// file (read_side_by_side), where they see the same content: a file in the
// write-ahead journal, no transaction open on the gallery's connection.
// Safe to call from any thread.
class QuickSearchCache {
 public:
  // The copy of the database of `db` in `order`, read now if the one kept
  // is stale; null when reading failed.
  std::shared_ptr<const QuickSearchIndex> get(sqlite3* db,
                                              const std::vector<OrderCriterion>& order);
  // Brings the copies of the database of `db` that were current when a
  // write began (at image_text_generation() `from_generation`) up to date
  // with it (QuickSearchIndex::follow), current as of `to_generation`; a
  // copy that cannot follow stays stale.
  void follow(sqlite3* db, const std::vector<int64_t>& images, bool tags_changed,
              uint64_t from_generation, uint64_t to_generation);
  // The copy kept for the database of `db`, in any order, if it is current;
  // else null (nothing is read).
  std::shared_ptr<const QuickSearchIndex> current(sqlite3* db);
  // get(db, order)->find(words, limit, ids), the last searches of a kept
  // copy kept with it and followed with it through a write (follow_found).
  bool find(sqlite3* db, const std::vector<OrderCriterion>& order,
            const std::vector<std::string>& words, size_t limit, std::vector<int64_t>* ids);

 private:
  struct Slot {
    std::string database;  // database_file_identity()
    std::vector<OrderCriterion> order;
    uint64_t generation = 0;
    // Changed in place only while no search holds it (use_count 1).
    std::shared_ptr<QuickSearchIndex> index;
    // What the last searches of this copy found, most recent last.
    struct Found {
      std::vector<std::string> words;
      size_t limit = 0;
      std::vector<int64_t> ids;
    };
    std::vector<Found> found;
  };
  static constexpr size_t kSlots = 2;  // the public and the private gallery
  // Up to this many images changed, a copy is changed in place.
  static constexpr size_t kInPlaceImages = 8;
  // Searches kept with each copy.
  static constexpr size_t kFoundKept = 2;

  std::mutex mutex_;
  std::vector<Slot> slots_;  // the most recently used last
};

// The copy read ahead of the first search, on connections of its own:
// QuickSearchCache::get takes it (waiting while it is read) for the
// database and order it was read in, at the image_text_generation() it
// began at, instead of reading the copy itself.
ReadAheadSlot<std::shared_ptr<QuickSearchIndex>>& quick_search_read_ahead();
// The key of that slot's read of `database` (database_file_identity) in
// `order`.
std::string quick_search_read_ahead_key(const std::string& database,
                                        const std::vector<OrderCriterion>& order);

// How many connections a copy is read on, side by side.
size_t quick_search_read_parts();

// How the quick search's statement orders images that sort alike in
// `order`: the engine reads a first criterion that has an index of its own
// (the creation and the posting time) through that index, backwards for a
// descending one, and so gives ties by descending id; every other order
// reads the table by id and keeps that order for ties. True for the first.
bool ties_come_by_descending_id(const std::vector<OrderCriterion>& order);

// Whether LIKE reads `text` as the characters of its bytes: valid UTF-8
// without NUL, U+FFFE or U+FFFF.
bool is_plain_utf8(const char* text, size_t size);

}  // namespace gallery
