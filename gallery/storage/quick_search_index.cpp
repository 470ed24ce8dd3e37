#include "storage/quick_search_index.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/ascii_text.h"
#include "platform/usable_cores.h"
#include "storage/content_changes.h"
#include "storage/database_connection.h"
#include "storage/listing_sql.h"
#include "storage/statement.h"

namespace gallery {

// One word of a search, ready to match.
struct QuickSearchIndex::Word {
  std::string folded;         // ASCII letters in lower case
  std::string pattern;        // like_pattern(word)
  std::vector<bool> tag_hit;  // by slot: the tag's name is LIKE the pattern
  bool any_tag = false;
  size_t sample_hits = 0;  // matches in the texts of the first images
};

namespace {

void append_folded(std::string* to, const unsigned char* text, size_t size) {
  const size_t first = to->size();
  to->append(reinterpret_cast<const char*>(text), size);
  for (size_t i = first; i < to->size(); ++i) (*to)[i] = platform::ascii_lower((*to)[i]);
}

// The text of a cell as LIKE reads it; false for NULL, which nothing matches.
bool cell(sqlite3_stmt* stmt, int column, const unsigned char** text, size_t* size) {
  *text = sqlite3_column_text(stmt, column);  // null for NULL
  if (*text == nullptr) return false;
  *size = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
  return true;
}

constexpr int kTextColumns = 4;  // author, file, comment, name
// The images whose texts tell which word of a search is rarest.
constexpr size_t kSampleImages = 2000;

// The first place of `needle` in text[0, size), or null. Two bytes, the
// shortest words, are what the library's search walks a byte at a time;
// they are compared sixteen places at once here.
const char* find_text(const char* text, size_t size, const std::string& needle) {
#if defined(__SSE2__)
  if (needle.size() == 2) {
    if (size < 2) return nullptr;
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i second = _mm_set1_epi8(needle[1]);
    size_t i = 0;
    for (; i + 17 <= size; i += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
      const int mask = _mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second)));
      if (mask != 0) return text + i + __builtin_ctz(static_cast<unsigned>(mask));
    }
    for (; i + 1 < size; ++i)
      if (text[i] == needle[0] && text[i + 1] == needle[1]) return text + i;
    return nullptr;
  }
#endif
  return static_cast<const char*>(memmem(text, size, needle.data(), needle.size()));
}

}  // namespace

bool is_plain_utf8(const char* text, size_t size) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < size) {
    const unsigned char c = s[i];
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t code;
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
      code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;  // a continuation byte alone, an overlong lead, or beyond U+10FFFF
    }
    if (size - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) return false;
      code = (code << 6) | (s[i + k] & 0x3f);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff)))
      return false;  // overlong or beyond the last code point
    if ((code & 0xfffff800) == 0xd800 || code == 0xfffe || code == 0xffff)
      return false;  // read by the engine as U+FFFD
    // The engine reads every continuation byte after a lead as part of its
    // character: a character followed by a stray continuation byte differs.
    i += length;
    if (i < size && (s[i] & 0xc0) == 0x80) return false;
  }
  return true;
}

namespace {

// The row statement of read(): id, the four texts, then the number columns
// that `order` names. `columns` receives the statement column of each
// criterion.
std::string row_statement(const std::vector<OrderCriterion>& order, std::vector<int>* columns) {
  std::string sql = "select a.id, a.author, a.file, a.comment, a.name";
  int next = 1 + kTextColumns;
  for (const OrderCriterion& criterion : order) {
    switch (criterion.column) {
      case OrderColumn::kFile: columns->push_back(2); break;
      case OrderColumn::kName: columns->push_back(4); break;
      case OrderColumn::kRank: columns->push_back(0); break;  // the id
      case OrderColumn::kDateCreation:
        sql += ", a.date_creation";
        columns->push_back(next++);
        break;
      case OrderColumn::kDateAvailable:
        sql += ", a.date_available";
        columns->push_back(next++);
        break;
      case OrderColumn::kHit:
        sql += ", a.hit";
        columns->push_back(next++);
        break;
    }
  }
  return sql + " from _images a";
}

// Reads `stmt` to its end; SQLITE_OK or the failing code.
template <typename OnRow>
int each_row(Statement* stmt, OnRow on_row) {
  int rc;
  while ((rc = stmt->step()) == SQLITE_ROW) on_row(stmt->get());
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

// An order value as the engine compares it: NULL first, then numbers, then
// texts (bytes, then length).
struct QuickSearchIndex::SortValue {
  enum class Kind { kNull, kInteger, kText };
  Kind kind = Kind::kNull;
  int64_t number = 0;
  uint32_t offset = 0, size = 0;  // a text's bytes in its arena

  static int compare(const SortValue& a, const std::string& a_arena, const SortValue& b,
                     const std::string& b_arena);
};

int QuickSearchIndex::SortValue::compare(const SortValue& a, const std::string& a_arena,
                                         const SortValue& b, const std::string& b_arena) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  switch (a.kind) {
    case Kind::kNull: return 0;
    case Kind::kInteger: return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    case Kind::kText: break;
  }
  const int c =
      memcmp(a_arena.data() + a.offset, b_arena.data() + b.offset, std::min(a.size, b.size));
  if (c != 0) return c;
  return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
}

// One image row as read, before it is put in order.
struct QuickSearchIndex::ImageRow {
  int64_t id = 0;
  uint32_t fields[kTextColumns][2] = {};  // offset and size in the arena
  bool present[kTextColumns] = {};
  bool plain = true;
};

// Image rows with their texts in one arena and the values of the order.
struct QuickSearchIndex::RowSet {
  std::vector<ImageRow> rows;
  std::string arena;
  std::vector<SortValue> values;  // the order's width per row
  size_t width = 0;
  // A value this comparison does not know (a real number, a blob, a text
  // in a number column): only the engine can order these rows.
  bool engine_sorts = false;

  // Appends the row `s` is on, read by the row statement with `columns`.
  void add(sqlite3_stmt* s, const std::vector<int>& columns);
  // Whether row a of this set comes before row b of `other` in `order`.
  bool before(size_t a, const RowSet& other, size_t b, const std::vector<OrderCriterion>& order,
              bool ties_descend) const;
};

void QuickSearchIndex::RowSet::add(sqlite3_stmt* s, const std::vector<int>& columns) {
  ImageRow row;
  row.id = sqlite3_column_int64(s, 0);
  // The types of the order's columns, taken before any text is read:
  // reading converts.
  int types[1 + kTextColumns + 3];
  for (const int column : columns) types[column] = sqlite3_column_type(s, column);
  for (int c = 0; c < kTextColumns; ++c) {
    const unsigned char* text = nullptr;
    size_t size = 0;
    row.present[c] = cell(s, c + 1, &text, &size);
    if (!row.present[c]) continue;
    row.fields[c][0] = static_cast<uint32_t>(arena.size());
    row.fields[c][1] = static_cast<uint32_t>(size);
    arena.append(reinterpret_cast<const char*>(text), size);
    if (!is_plain_utf8(reinterpret_cast<const char*>(text), size)) row.plain = false;
  }
  for (const int column : columns) {
    SortValue value;
    const int field = column - 1;  // a text, already in the arena
    switch (types[column]) {
      case SQLITE_NULL: break;
      case SQLITE_INTEGER:
        value.kind = SortValue::Kind::kInteger;
        value.number = sqlite3_column_int64(s, column);
        break;
      case SQLITE_TEXT:
        if (field >= 0 && field < kTextColumns) {
          value.kind = SortValue::Kind::kText;
          value.offset = row.fields[field][0];
          value.size = row.fields[field][1];
        } else {
          engine_sorts = true;
        }
        break;
      default: engine_sorts = true;
    }
    values.push_back(value);
  }
  rows.push_back(row);
}

bool QuickSearchIndex::RowSet::before(size_t a, const RowSet& other, size_t b,
                                      const std::vector<OrderCriterion>& order,
                                      bool ties_descend) const {
  for (size_t k = 0; k < width; ++k) {
    const int c =
        SortValue::compare(values[a * width + k], arena, other.values[b * width + k], other.arena);
    if (c != 0) return order[k].descending ? c > 0 : c < 0;
  }
  const int64_t x = rows[a].id, y = other.rows[b].id;
  return ties_descend ? x > y : x < y;
}

bool ties_come_by_descending_id(const std::vector<OrderCriterion>& order) {
  if (order.empty() || !order.front().descending) return false;
  const OrderColumn first = order.front().column;
  return first == OrderColumn::kDateCreation || first == OrderColumn::kDateAvailable;
}

namespace {

// The ids in [first, last] of the images in an album, ascending, once each.
// The range leaves out only links that name no integer, which count for no
// image anyway.
int read_album_members(sqlite3* db, int64_t first, int64_t last, std::vector<int64_t>* in_album) {
  Statement stmt(db,
                 "select image_id from _image_category where image_id between ?1 and ?2"
                 " order by image_id");
  stmt.bind_int64(1, first);
  stmt.bind_int64(2, last);
  return each_row(&stmt, [&](sqlite3_stmt* s) {
    if (sqlite3_column_type(s, 0) != SQLITE_INTEGER) return;
    const int64_t id = sqlite3_column_int64(s, 0);
    if (in_album->empty() || in_album->back() != id) in_album->push_back(id);
  });
}

}  // namespace

int QuickSearchIndex::read_rows(sqlite3* db, const std::vector<OrderCriterion>& order,
                                const std::vector<int64_t>& in_album, int64_t first, int64_t last,
                                RowSet* set) {
  // A table scan in id order reads each page once; the listing's order is
  // then made here.
  std::vector<int> columns;
  Statement stmt(
      db, (row_statement(order, &columns) + " where a.id between ?1 and ?2 order by a.id").c_str());
  stmt.bind_int64(1, first);
  stmt.bind_int64(2, last);
  set->width = order.size();
  set->rows.reserve(in_album.size());
  set->values.reserve(in_album.size() * order.size());
  set->arena.reserve(in_album.size() * 64);
  size_t member = 0;
  return each_row(&stmt, [&](sqlite3_stmt* s) {
    const int64_t id = sqlite3_column_int64(s, 0);
    while (member < in_album.size() && in_album[member] < id) ++member;
    if (member < in_album.size() && in_album[member] == id) set->add(s, columns);
  });
}

int QuickSearchIndex::order_rows(sqlite3* db, const std::vector<OrderCriterion>& order,
                                 const RowSet& set, std::vector<uint32_t>* sequence) {
  sequence->resize(set.rows.size());
  for (uint32_t r = 0; r < set.rows.size(); ++r) (*sequence)[r] = r;
  if (!set.engine_sorts) {
    const bool ties_descend = ties_come_by_descending_id(order);
    std::sort(sequence->begin(), sequence->end(),
              [&](uint32_t a, uint32_t b) { return set.before(a, set, b, order, ties_descend); });
    return SQLITE_OK;
  }
  // The statement's own order, ties as the engine leaves them.
  const std::string clause = order_by_clause(order, "a.id");
  const std::string sql =
      "select a.id from _images a where EXISTS (SELECT 1 from _image_category where "
      "image_id=a.id)" +
      (clause.empty() ? std::string(" ORDER BY a.id") : clause);
  Statement stmt(db, sql.c_str());
  sequence->clear();
  return each_row(&stmt, [&](sqlite3_stmt* s) {
    const int64_t id = sqlite3_column_int64(s, 0);
    const auto row = std::lower_bound(set.rows.begin(), set.rows.end(), id,
                                      [](const ImageRow& r, int64_t i) { return r.id < i; });
    if (row != set.rows.end() && row->id == id)
      sequence->push_back(static_cast<uint32_t>(row - set.rows.begin()));
  });
}

void QuickSearchIndex::entry_texts(const ImageRow& row, const std::string& arena,
                                   std::string* folded, std::vector<std::string>* raw) {
  for (int c = 0; c < kTextColumns; ++c) {
    if (!row.present[c]) {
      if (row.plain) folded->push_back('\0');
      continue;
    }
    const auto* text = reinterpret_cast<const unsigned char*>(arena.data()) + row.fields[c][0];
    if (row.plain) {
      append_folded(folded, text, row.fields[c][1]);
      folded->push_back('\0');
    } else {
      raw->push_back(arena.substr(row.fields[c][0], row.fields[c][1]));
    }
  }
}

void QuickSearchIndex::append_entry(const ImageRow& row, const std::string& arena) {
  RawTexts raw;
  raw.entry = static_cast<uint32_t>(ids_.size());
  ids_.push_back(row.id);
  entry_texts(row, arena, &text_, &raw.fields);
  if (!row.plain) raw_.push_back(std::move(raw));
  is_raw_.push_back(!row.plain);
  starts_.push_back(static_cast<uint32_t>(text_.size()));
}

int QuickSearchIndex::read_tags(sqlite3* db) {
  Statement stmt(db, "select id, name from _tags order by id");
  return each_row(&stmt, [&](sqlite3_stmt*) {
    tag_ids_.push_back(stmt.column_int64(0));
    tag_names_.push_back(stmt.column_text(1));
    add_tag_folded(tag_names_.back());
  });
}

void QuickSearchIndex::add_tag_folded(const std::string& name) {
  const bool plain = is_plain_utf8(name.data(), name.size());
  tag_plain_.push_back(plain);
  tag_folded_.emplace_back();
  if (plain)
    append_folded(&tag_folded_.back(), reinterpret_cast<const unsigned char*>(name.data()),
                  name.size());
}

bool QuickSearchIndex::tag_slot(sqlite3_stmt* s, int column, uint32_t* slot) const {
  if (sqlite3_column_type(s, column) != SQLITE_INTEGER) return false;  // joins no tag id
  const int64_t tag = sqlite3_column_int64(s, column);
  const auto found = std::lower_bound(tag_ids_.begin(), tag_ids_.end(), tag);
  if (found == tag_ids_.end() || *found != tag) return false;  // no such tag
  *slot = static_cast<uint32_t>(found - tag_ids_.begin());
  return true;
}

int QuickSearchIndex::read_links(sqlite3* db, int64_t first, int64_t last,
                                 std::vector<Link>* links) const {
  Statement stmt(db,
                 "select image_id, tag_id from _image_tag where image_id between ?1 and ?2"
                 " order by image_id, tag_id");
  stmt.bind_int64(1, first);
  stmt.bind_int64(2, last);
  return each_row(&stmt, [&](sqlite3_stmt* s) {
    uint32_t slot = 0;
    if (sqlite3_column_type(s, 0) == SQLITE_INTEGER && tag_slot(s, 1, &slot))
      links->push_back(Link{sqlite3_column_int64(s, 0), slot});
  });
}

void QuickSearchIndex::place_links(const std::vector<int64_t>& row_ids,
                                   const std::vector<uint32_t>& entry_of_row) {
  // Counted by entry, then placed.
  std::vector<uint32_t> link_entry(links_.size(), UINT32_MAX);
  tag_starts_.assign(ids_.size() + 1, 0);
  size_t r = 0;
  for (size_t l = 0; l < links_.size(); ++l) {
    const int64_t id = links_[l].image_id;
    while (r < row_ids.size() && row_ids[r] < id) ++r;
    if (r == row_ids.size() || row_ids[r] != id || entry_of_row[r] == UINT32_MAX) continue;
    link_entry[l] = entry_of_row[r];
    ++tag_starts_[link_entry[l] + 1];
  }
  for (size_t e = 0; e < ids_.size(); ++e) tag_starts_[e + 1] += tag_starts_[e];
  tag_slots_.resize(tag_starts_.back());
  std::vector<uint32_t> filled(tag_starts_.begin(), tag_starts_.end() - 1);
  for (size_t l = 0; l < links_.size(); ++l)
    if (link_entry[l] != UINT32_MAX) tag_slots_[filled[link_entry[l]]++] = links_[l].slot;
}

// One range of image ids of read_side_by_side() and what was read of it.
struct QuickSearchIndex::Part {
  int64_t first = INT64_MIN, last = INT64_MAX;
  RowSet set;
  std::vector<uint32_t> sequence;  // its rows in the order, when it makes it
  std::vector<Link> links;
  // Its rows as `sequence` gives them (arrange): ids, order values and the
  // folded texts of the plain ones, so that the merge of the parts reads
  // each straight through instead of all over its rows.
  std::vector<int64_t> ids;
  std::vector<SortValue> values;
  std::string folded;
  std::vector<uint32_t> folded_end;  // after each row's texts; a raw row adds none
  int rc = SQLITE_OK;

  // Whether row i of this part (in its order) comes before row j of `other`.
  bool before(size_t i, const Part& other, size_t j, const std::vector<OrderCriterion>& order,
              bool ties_descend) const {
    const size_t width = set.width;
    for (size_t k = 0; k < width; ++k) {
      const int c = SortValue::compare(values[i * width + k], set.arena,
                                       other.values[j * width + k], other.set.arena);
      if (c != 0) return order[k].descending ? c > 0 : c < 0;
    }
    return ties_descend ? ids[i] > other.ids[j] : ids[i] < other.ids[j];
  }
};

void QuickSearchIndex::arrange(Part* part) {
  const RowSet& set = part->set;
  const size_t count = part->sequence.size();
  part->ids.reserve(count);
  part->values.reserve(count * set.width);
  part->folded_end.reserve(count);
  part->folded.reserve(set.arena.size() + count * kTextColumns);
  std::vector<std::string> raw;  // a raw row's texts are taken from the set when merged
  for (const uint32_t r : part->sequence) {
    const ImageRow& row = set.rows[r];
    part->ids.push_back(row.id);
    const auto first = set.values.begin() + static_cast<std::ptrdiff_t>(r * set.width);
    part->values.insert(part->values.end(), first, first + static_cast<std::ptrdiff_t>(set.width));
    if (row.plain) entry_texts(row, set.arena, &part->folded, &raw);
    part->folded_end.push_back(static_cast<uint32_t>(part->folded.size()));
  }
}

void QuickSearchIndex::read_part(sqlite3* db, const std::vector<OrderCriterion>& order,
                                 Part* part) const {
  std::vector<int64_t> in_album;
  part->rc = read_album_members(db, part->first, part->last, &in_album);
  if (part->rc == SQLITE_OK)
    part->rc = read_rows(db, order, in_album, part->first, part->last, &part->set);
  if (part->rc == SQLITE_OK) part->rc = read_links(db, part->first, part->last, &part->links);
  // Put in order here, beside the other parts, unless only the engine can.
  if (part->rc == SQLITE_OK && !part->set.engine_sorts) {
    part->rc = order_rows(db, order, part->set, &part->sequence);
    if (part->rc == SQLITE_OK) {
      arrange(part);
      // Held in order now (join_parts puts them back should it need them).
      part->set.values = std::vector<SortValue>();
    }
  }
}

namespace {

// Cuts the ids of the images (as `db` holds them) into `count` ranges of
// about equal width, together covering every integer: the firsts of ranges
// 1..count-1. Fewer when the ids are fewer.
std::vector<int64_t> range_starts(sqlite3* db, size_t count) {
  std::vector<int64_t> starts;
  // Two subqueries: min and max together would read the whole table.
  Statement bounds(db, "select (select min(id) from _images), (select max(id) from _images)");
  if (count < 2 || bounds.step() != SQLITE_ROW ||
      sqlite3_column_type(bounds.get(), 0) != SQLITE_INTEGER)
    return starts;
  const int64_t low = bounds.column_int64(0);
  // The width in unsigned numbers, where it cannot overflow.
  const uint64_t span = static_cast<uint64_t>(bounds.column_int64(1)) - static_cast<uint64_t>(low);
  for (size_t k = 1; k < count; ++k) {
    const auto start = static_cast<int64_t>(static_cast<uint64_t>(low) + span / count * k);
    if (start > low && (starts.empty() || start > starts.back())) starts.push_back(start);
  }
  return starts;
}

}  // namespace

int QuickSearchIndex::read(sqlite3* db, const std::vector<OrderCriterion>& order,
                           QuickSearchIndex* out) {
  if (db == nullptr) return SQLITE_MISUSE;  // no database open: nothing to copy
  return read_side_by_side({db}, order, out);
}

int QuickSearchIndex::read_side_by_side(const std::vector<sqlite3*>& readers,
                                        const std::vector<OrderCriterion>& order,
                                        QuickSearchIndex* out) {
  if (readers.empty() || std::find(readers.begin(), readers.end(), nullptr) != readers.end())
    return SQLITE_MISUSE;
  sqlite3* const db = readers.front();
  QuickSearchIndex index;
  index.pattern_limit_ = sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
  // The tags by id first: each part places its links by them.
  int rc = index.read_tags(db);
  if (rc != SQLITE_OK) return rc;
  const std::vector<int64_t> starts = range_starts(db, readers.size());
  std::vector<Part> parts(starts.size() + 1);
  for (size_t k = 0; k < starts.size(); ++k) {
    parts[k].last = starts[k] - 1;
    parts[k + 1].first = starts[k];
  }
  {
    std::vector<std::thread> others;
    for (size_t k = 1; k < parts.size(); ++k) {
      try {
        others.emplace_back([&, k] { index.read_part(readers[k], order, &parts[k]); });
      } catch (const std::system_error&) {
        index.read_part(readers[k], order, &parts[k]);  // no thread to be had
      }
    }
    index.read_part(db, order, &parts[0]);
    for (std::thread& other : others) other.join();
  }
  for (const Part& part : parts)
    if (part.rc != SQLITE_OK) return part.rc;
  if (std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.set.engine_sorts; })) {
    // The engine's order of the whole: one part, ordered by its statement.
    Part whole;
    whole.set.width = order.size();
    join_parts(&parts, &whole.set, &whole.links);
    rc = order_rows(db, order, whole.set, &whole.sequence);
    if (rc != SQLITE_OK) return rc;
    arrange(&whole);
    parts.clear();
    parts.push_back(std::move(whole));
  }
  index.fill_entries(order, &parts);
  *out = std::move(index);
  return SQLITE_OK;
}

void QuickSearchIndex::join_parts(std::vector<Part>* parts, RowSet* set, std::vector<Link>* links) {
  size_t rows = 0, arena = 0, link_count = 0;
  for (const Part& part : *parts) {
    rows += part.set.rows.size();
    arena += part.set.arena.size();
    link_count += part.links.size();
  }
  set->rows.reserve(rows);
  set->values.reserve(rows * set->width);
  set->arena.reserve(arena);
  links->reserve(link_count);
  for (Part& part : *parts) {
    // An arranged part holds its values in its order only.
    if (part.set.values.empty() && !part.values.empty()) {
      part.set.values.resize(part.values.size());
      for (size_t i = 0; i < part.sequence.size(); ++i)
        std::copy_n(
            part.values.begin() + static_cast<std::ptrdiff_t>(i * set->width), set->width,
            part.set.values.begin() + static_cast<std::ptrdiff_t>(part.sequence[i] * set->width));
    }
    // The part's texts move behind those before it.
    const auto base = static_cast<uint32_t>(set->arena.size());
    for (ImageRow& row : part.set.rows) {
      for (int c = 0; c < kTextColumns; ++c) row.fields[c][0] += base;
      set->rows.push_back(row);
    }
    for (SortValue& value : part.set.values) {
      if (value.kind == SortValue::Kind::kText) value.offset += base;
      set->values.push_back(value);
    }
    set->arena += part.set.arena;
    set->engine_sorts = set->engine_sorts || part.set.engine_sorts;
    links->insert(links->end(), part.links.begin(), part.links.end());
    part = Part();  // its memory goes at once
  }
}

void QuickSearchIndex::fill_entries(const std::vector<OrderCriterion>& order,
                                    std::vector<Part>* parts) {
  // The parts' orders merged: each next entry is the first of the heads.
  const bool ties_descend = ties_come_by_descending_id(order);
  size_t rows = 0, arena = 0, link_count = 0;
  for (const Part& part : *parts) {
    rows += part.set.rows.size();
    arena += part.set.arena.size();
    link_count += part.links.size();
  }
  std::vector<size_t> head(parts->size(), 0);
  std::vector<size_t> first_row(parts->size(), 0);  // of each part among all rows
  for (size_t p = 1; p < parts->size(); ++p)
    first_row[p] = first_row[p - 1] + (*parts)[p - 1].set.rows.size();
  std::vector<uint32_t> entry_of_row(rows, UINT32_MAX);
  ids_.reserve(rows);
  starts_.reserve(rows + 1);
  is_raw_.reserve(rows);
  text_.reserve(arena + rows * kTextColumns);
  starts_.push_back(0);
  for (;;) {
    size_t next = parts->size();
    for (size_t p = 0; p < parts->size(); ++p) {
      const Part& part = (*parts)[p];
      if (head[p] == part.sequence.size()) continue;
      if (next == parts->size() ||
          part.before(head[p], (*parts)[next], head[next], order, ties_descend))
        next = p;
    }
    if (next == parts->size()) break;
    const Part& part = (*parts)[next];
    const size_t at = head[next]++;
    const uint32_t row = part.sequence[at];
    entry_of_row[first_row[next] + row] = static_cast<uint32_t>(ids_.size());
    const uint32_t from = at == 0 ? 0 : part.folded_end[at - 1];
    if (part.folded_end[at] == from) {
      append_entry(part.set.rows[row], part.set.arena);  // raw: LIKE reads its texts
      continue;
    }
    ids_.push_back(part.ids[at]);
    text_.append(part.folded, from, part.folded_end[at] - from);
    is_raw_.push_back(false);
    starts_.push_back(static_cast<uint32_t>(text_.size()));
  }
  engine_sorted_ = parts->size() == 1 && parts->front().set.engine_sorts;
  // Every link to a tag by image then tag, the order in which the menubar's
  // statement meets them, against the ids of all rows.
  std::vector<int64_t> row_ids;
  row_ids.reserve(rows);
  links_.reserve(link_count);
  for (Part& part : *parts) {
    for (const ImageRow& row : part.set.rows) row_ids.push_back(row.id);
    links_.insert(links_.end(), part.links.begin(), part.links.end());
    part = Part();
  }
  place_links(row_ids, entry_of_row);
}

void QuickSearchIndex::remove_entry(uint32_t e) {
  const uint32_t text_size = starts_[e + 1] - starts_[e];
  text_.erase(starts_[e], text_size);
  starts_.erase(starts_.begin() + e + 1);
  for (size_t i = e + 1; i < starts_.size(); ++i) starts_[i] -= text_size;
  const uint32_t tag_count = tag_starts_[e + 1] - tag_starts_[e];
  tag_slots_.erase(tag_slots_.begin() + tag_starts_[e], tag_slots_.begin() + tag_starts_[e + 1]);
  tag_starts_.erase(tag_starts_.begin() + e + 1);
  for (size_t i = e + 1; i < tag_starts_.size(); ++i) tag_starts_[i] -= tag_count;
  std::erase_if(raw_, [e](const RawTexts& raw) { return raw.entry == e; });
  for (RawTexts& raw : raw_)
    if (raw.entry > e) --raw.entry;
  is_raw_.erase(is_raw_.begin() + e);
  ids_.erase(ids_.begin() + e);
}

void QuickSearchIndex::insert_entry(uint32_t e, const ImageRow& row, const std::string& arena,
                                    const std::vector<uint32_t>& slots) {
  std::string folded;
  RawTexts raw;
  raw.entry = e;
  entry_texts(row, arena, &folded, &raw.fields);
  const uint32_t text_at = starts_[e];
  const uint32_t text_size = static_cast<uint32_t>(folded.size());
  text_.insert(text_at, folded);
  starts_.insert(starts_.begin() + e + 1, text_at + text_size);
  for (size_t i = e + 2; i < starts_.size(); ++i) starts_[i] += text_size;
  const uint32_t tags_at = tag_starts_[e];
  const uint32_t tag_count = static_cast<uint32_t>(slots.size());
  tag_slots_.insert(tag_slots_.begin() + tags_at, slots.begin(), slots.end());
  tag_starts_.insert(tag_starts_.begin() + e + 1, tags_at + tag_count);
  for (size_t i = e + 2; i < tag_starts_.size(); ++i) tag_starts_[i] += tag_count;
  for (RawTexts& other : raw_)
    if (other.entry >= e) ++other.entry;
  if (!row.plain) {
    const auto at = std::lower_bound(raw_.begin(), raw_.end(), e,
                                     [](const RawTexts& r, uint32_t i) { return r.entry < i; });
    raw_.insert(at, std::move(raw));
  }
  is_raw_.insert(is_raw_.begin() + e, !row.plain);
  ids_.insert(ids_.begin() + e, row.id);
}

void QuickSearchIndex::replace_links(int64_t image, const std::vector<Link>& fresh) {
  const auto by_image = [](const Link& l, int64_t i) { return l.image_id < i; };
  const auto first = std::lower_bound(links_.begin(), links_.end(), image, by_image);
  auto last = first;
  while (last != links_.end() && last->image_id == image) ++last;
  const auto at = links_.erase(first, last);
  const auto mine = std::lower_bound(fresh.begin(), fresh.end(), image, by_image);
  auto end = mine;
  while (end != fresh.end() && end->image_id == image) ++end;
  links_.insert(at, mine, end);
}

int QuickSearchIndex::read_new_tags(sqlite3* db) {
  QuickSearchIndex tags;
  if (const int rc = tags.read_tags(db); rc != SQLITE_OK) return rc;
  // In place only while every slot keeps its tag: new tags come after.
  if (tags.tag_ids_.size() < tag_ids_.size() ||
      !std::equal(tag_ids_.begin(), tag_ids_.end(), tags.tag_ids_.begin()))
    return SQLITE_ABORT;
  tag_ids_ = std::move(tags.tag_ids_);
  tag_names_ = std::move(tags.tag_names_);
  tag_folded_ = std::move(tags.tag_folded_);
  tag_plain_ = std::move(tags.tag_plain_);
  return SQLITE_OK;
}

int QuickSearchIndex::follow_in_place(sqlite3* db, const std::vector<OrderCriterion>& order,
                                      const std::vector<int64_t>& images, bool tags_changed) {
  if (engine_sorted_) return SQLITE_ABORT;
  // A refusal leaves the copy as it was, but for new tags at its end,
  // which follow() reads again anyway.
  if (tags_changed)
    if (const int rc = read_new_tags(db); rc != SQLITE_OK) return rc;
  RowSet fresh;
  std::vector<Link> fresh_links;
  if (const int rc = read_changed(db, order, images, &fresh, &fresh_links); rc != SQLITE_OK)
    return rc;
  // Every changed image leaves first: the entries that stay are then in
  // order of what the database holds for them.
  for (const int64_t id : images) {
    const auto entry = std::find(ids_.begin(), ids_.end(), id);
    if (entry != ids_.end()) remove_entry(static_cast<uint32_t>(entry - ids_.begin()));
    replace_links(id, fresh_links);
  }
  std::vector<std::pair<size_t, uint32_t>> places;
  if (const int rc = place_changed(db, order, nullptr, fresh, &places); rc != SQLITE_OK) return rc;
  // Each placed among the entries that stay; the later of two at one place
  // goes after the earlier.
  size_t inserted = 0;
  for (const auto& [place, r] : places) {
    std::vector<uint32_t> slots;
    for (const Link& link : fresh_links)
      if (link.image_id == fresh.rows[r].id) slots.push_back(link.slot);
    insert_entry(static_cast<uint32_t>(place + inserted++), fresh.rows[r], fresh.arena, slots);
  }
  return SQLITE_OK;
}

namespace {

// Old tag slot -> new slot, UINT32_MAX for a tag that is gone.
std::vector<uint32_t> map_slots(const std::vector<int64_t>& from, const std::vector<int64_t>& to) {
  std::vector<uint32_t> map(from.size(), UINT32_MAX);
  size_t j = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    while (j < to.size() && to[j] < from[i]) ++j;
    if (j < to.size() && to[j] == from[i]) map[i] = static_cast<uint32_t>(j);
  }
  return map;
}

bool holds(const std::vector<int64_t>& sorted, int64_t id) {
  return std::binary_search(sorted.begin(), sorted.end(), id);
}

}  // namespace

int QuickSearchIndex::read_changed(sqlite3* db, const std::vector<OrderCriterion>& order,
                                   const std::vector<int64_t>& images, RowSet* set,
                                   std::vector<Link>* links) const {
  Statement member(db,
                   "select 1 from _image_category where image_id = ?1 and typeof(image_id) = "
                   "'integer' limit 1");
  std::vector<int> columns;
  Statement row(db, (row_statement(order, &columns) + " where a.id = ?1").c_str());
  Statement tags(db, "select tag_id from _image_tag where image_id = ?1 order by tag_id");
  set->width = order.size();
  for (const int64_t id : images) {
    member.reset();
    member.bind_int64(1, id);
    int rc = member.step();
    if (rc == SQLITE_ROW) {
      row.reset();
      row.bind_int64(1, id);
      rc = row.step();
      if (rc == SQLITE_ROW) set->add(row.get(), columns);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    tags.reset();
    tags.bind_int64(1, id);
    rc = each_row(&tags, [&](sqlite3_stmt* s) {
      uint32_t slot = 0;
      if (tag_slot(s, 0, &slot)) links->push_back(Link{id, slot});
    });
    if (rc != SQLITE_OK) return rc;
  }
  return set->engine_sorts ? SQLITE_ABORT : SQLITE_OK;
}

int QuickSearchIndex::place_changed(sqlite3* db, const std::vector<OrderCriterion>& order,
                                    const std::vector<uint32_t>* kept, const RowSet& fresh,
                                    std::vector<std::pair<size_t, uint32_t>>* places) const {
  // Each changed row is placed by a binary search among the entries that
  // stay, whose order values are read again one row at a time.
  std::vector<int> columns;
  Statement probe(db, (row_statement(order, &columns) + " where a.id = ?1").c_str());
  const bool ties_descend = ties_come_by_descending_id(order);
  RowSet value;
  value.width = order.size();
  for (uint32_t r = 0; r < fresh.rows.size(); ++r) {
    size_t low = 0, high = kept != nullptr ? kept->size() : ids_.size();
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      value.rows.clear();
      value.arena.clear();
      value.values.clear();
      probe.reset();
      probe.bind_int64(1, ids_[kept != nullptr ? (*kept)[middle] : middle]);
      const int rc = probe.step();
      if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_ABORT : rc;
      value.add(probe.get(), columns);
      if (value.engine_sorts) return SQLITE_ABORT;
      if (fresh.before(r, value, 0, order, ties_descend)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    places->emplace_back(low, r);
  }
  std::sort(places->begin(), places->end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return fresh.before(a.second, fresh, b.second, order, ties_descend);
  });
  return SQLITE_OK;
}

void QuickSearchIndex::append_kept_entry(const QuickSearchIndex& old, uint32_t e,
                                         const std::vector<uint32_t>& slot_map, size_t* raw_at) {
  const uint32_t entry = static_cast<uint32_t>(ids_.size());
  ids_.push_back(old.ids_[e]);
  if (old.is_raw_[e]) {
    while (old.raw_[*raw_at].entry < e) ++*raw_at;
    RawTexts raw = old.raw_[*raw_at];
    raw.entry = entry;
    raw_.push_back(std::move(raw));
  } else {
    text_.append(old.text_, old.starts_[e], old.starts_[e + 1] - old.starts_[e]);
  }
  is_raw_.push_back(old.is_raw_[e]);
  starts_.push_back(static_cast<uint32_t>(text_.size()));
  for (uint32_t i = old.tag_starts_[e]; i < old.tag_starts_[e + 1]; ++i)
    if (const uint32_t slot = slot_map[old.tag_slots_[i]]; slot != UINT32_MAX)
      tag_slots_.push_back(slot);
  tag_starts_.push_back(static_cast<uint32_t>(tag_slots_.size()));
}

void QuickSearchIndex::merge_links(const QuickSearchIndex& old, const std::vector<int64_t>& images,
                                   const std::vector<uint32_t>& slot_map,
                                   const std::vector<Link>& fresh) {
  links_.reserve(old.links_.size() + fresh.size());
  size_t f = 0;
  for (const Link& link : old.links_) {
    while (f < fresh.size() && fresh[f].image_id < link.image_id) links_.push_back(fresh[f++]);
    if (holds(images, link.image_id) || slot_map[link.slot] == UINT32_MAX) continue;
    links_.push_back(Link{link.image_id, slot_map[link.slot]});
  }
  links_.insert(links_.end(), fresh.begin() + static_cast<std::ptrdiff_t>(f), fresh.end());
}

int QuickSearchIndex::follow(sqlite3* db, const QuickSearchIndex& old,
                             const std::vector<OrderCriterion>& order,
                             const std::vector<int64_t>& images, bool tags_changed,
                             QuickSearchIndex* out) {
  if (db == nullptr) return SQLITE_MISUSE;
  if (old.engine_sorted_) return SQLITE_ABORT;
  QuickSearchIndex index;
  index.pattern_limit_ = old.pattern_limit_;
  std::vector<uint32_t> slot_map(old.tag_ids_.size());
  if (tags_changed) {
    if (const int rc = index.read_tags(db); rc != SQLITE_OK) return rc;
    slot_map = map_slots(old.tag_ids_, index.tag_ids_);
  } else {
    index.tag_ids_ = old.tag_ids_;
    index.tag_names_ = old.tag_names_;
    index.tag_folded_ = old.tag_folded_;
    index.tag_plain_ = old.tag_plain_;
    for (uint32_t slot = 0; slot < slot_map.size(); ++slot) slot_map[slot] = slot;
  }
  RowSet fresh;
  std::vector<Link> fresh_links;
  std::vector<uint32_t> kept;                       // the entries of `old` that stay
  std::vector<std::pair<size_t, uint32_t>> places;  // (place among kept, fresh row)
  int rc = index.read_changed(db, order, images, &fresh, &fresh_links);
  for (uint32_t e = 0; rc == SQLITE_OK && e < old.ids_.size(); ++e)
    if (!holds(images, old.ids_[e])) kept.push_back(e);
  if (rc == SQLITE_OK) rc = old.place_changed(db, order, &kept, fresh, &places);
  if (rc != SQLITE_OK) return rc;
  index.merge_links(old, images, slot_map, fresh_links);

  const size_t count = kept.size() + places.size();
  index.ids_.reserve(count);
  index.starts_.reserve(count + 1);
  index.tag_starts_.reserve(count + 1);
  index.text_.reserve(old.text_.size() + fresh.arena.size() + places.size() * kTextColumns);
  index.starts_.push_back(0);
  index.tag_starts_.push_back(0);
  size_t raw_at = 0;
  auto place = places.begin();
  for (size_t k = 0; k <= kept.size(); ++k) {
    for (; place != places.end() && place->first == k; ++place) {
      const ImageRow& row = fresh.rows[place->second];
      index.append_entry(row, fresh.arena);
      const auto first = std::lower_bound(fresh_links.begin(), fresh_links.end(), row.id,
                                          [](const Link& l, int64_t i) { return l.image_id < i; });
      for (auto link = first; link != fresh_links.end() && link->image_id == row.id; ++link)
        index.tag_slots_.push_back(link->slot);
      index.tag_starts_.push_back(static_cast<uint32_t>(index.tag_slots_.size()));
    }
    if (k < kept.size()) index.append_kept_entry(old, kept[k], slot_map, &raw_at);
  }
  *out = std::move(index);
  return SQLITE_OK;
}

bool QuickSearchIndex::matches_raw(uint32_t entry, const Word& word) const {
  const auto raw = std::lower_bound(raw_.begin(), raw_.end(), entry,
                                    [](const RawTexts& r, uint32_t e) { return r.entry < e; });
  if (raw == raw_.end() || raw->entry != entry) return false;
  for (const std::string& field : raw->fields)
    if (sqlite3_strlike(word.pattern.c_str(), field.c_str(), '\\') == 0) return true;
  return false;
}

bool QuickSearchIndex::matches(uint32_t entry, const Word& word) const {
  if (is_raw_[entry]) {
    if (matches_raw(entry, word)) return true;
  } else {
    const uint32_t begin = starts_[entry];
    if (find_text(text_.data() + begin, starts_[entry + 1] - begin, word.folded) != nullptr)
      return true;
  }
  if (word.any_tag)
    for (uint32_t i = tag_starts_[entry]; i < tag_starts_[entry + 1]; ++i)
      if (word.tag_hit[tag_slots_[i]]) return true;
  return false;
}

bool QuickSearchIndex::prepare(const std::vector<std::string>& words,
                               std::vector<Word>* prepared) const {
  for (const std::string& text : words) {
    Word word;
    word.pattern = like_pattern(text);
    if (text.empty() || !is_plain_utf8(text.data(), text.size()) ||
        word.pattern.size() > static_cast<size_t>(pattern_limit_))
      return false;
    for (char c : text) word.folded.push_back(platform::ascii_lower(c));
    word.tag_hit.resize(tag_names_.size());
    for (size_t slot = 0; slot < tag_names_.size(); ++slot) {
      // A plain name is matched as the texts are, by its folded bytes;
      // another by the engine's LIKE.
      const bool hit =
          tag_plain_[slot]
              ? find_text(tag_folded_[slot].data(), tag_folded_[slot].size(), word.folded) !=
                    nullptr
              : sqlite3_strlike(word.pattern.c_str(), tag_names_[slot].c_str(), '\\') == 0;
      if (hit) {
        word.tag_hit[slot] = true;
        word.any_tag = true;
      }
    }
    prepared->push_back(std::move(word));
  }
  return true;
}

bool QuickSearchIndex::find(const std::vector<std::string>& words, size_t limit,
                            std::vector<int64_t>* ids) const {
  std::vector<Word> prepared;
  if (!prepare(words, &prepared)) return false;
  const uint32_t count = static_cast<uint32_t>(ids_.size());
  if (prepared.empty()) {
    ids->insert(ids->end(), ids_.begin(),
                ids_.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(limit, count)));
    return true;
  }

  // The rarest word leads: one pass over the whole text finds its images;
  // those it matches by a tag or a raw text are merged in order. Only these
  // are tried with the other words. How rare a word is, is judged by its
  // matches in the texts and the tags of the first images (the longer word
  // on a tie): a word in every tag name leads no better than one in every
  // text.
  if (prepared.size() > 1) {
    const uint32_t sampled = std::min<uint32_t>(count, kSampleImages);
    const size_t sample = starts_[sampled];
    for (Word& word : prepared) {
      for (size_t at = 0; at < sample && word.sample_hits < kSampleImages;) {
        const char* hit = find_text(text_.data() + at, sample - at, word.folded);
        if (hit == nullptr) break;
        ++word.sample_hits;
        at = static_cast<size_t>(hit - text_.data()) + 1;
      }
      for (uint32_t e = 0; word.any_tag && e < sampled && word.sample_hits < kSampleImages; ++e) {
        for (uint32_t i = tag_starts_[e]; i < tag_starts_[e + 1]; ++i) {
          if (word.tag_hit[tag_slots_[i]]) {
            ++word.sample_hits;
            break;
          }
        }
      }
    }
    std::stable_sort(prepared.begin(), prepared.end(), [](const Word& a, const Word& b) {
      if (a.sample_hits != b.sample_hits) return a.sample_hits < b.sample_hits;
      return a.folded.size() > b.folded.size();
    });
  }
  const Word& lead = prepared.front();
  std::vector<uint32_t> others;  // lead's images found without the text pass
  if (lead.any_tag || !raw_.empty()) {
    for (uint32_t e = 0; e < count; ++e) {
      bool hit = is_raw_[e] && matches_raw(e, lead);
      if (!hit && lead.any_tag)
        for (uint32_t i = tag_starts_[e]; i < tag_starts_[e + 1] && !hit; ++i)
          hit = lead.tag_hit[tag_slots_[i]];
      if (hit) others.push_back(e);
    }
  }

  const char* text = text_.data();
  size_t position = 0;
  // The next image, from `from` on, whose text holds the lead word.
  auto next_text_hit = [&](uint32_t from) -> uint32_t {
    position = std::max<size_t>(position, starts_[from]);
    const char* hit = find_text(text + position, text_.size() - position, lead.folded);
    if (hit == nullptr) return count;
    const size_t at = static_cast<size_t>(hit - text);
    const uint32_t entry =
        static_cast<uint32_t>(std::upper_bound(starts_.begin(), starts_.end(), at) -
                              starts_.begin()) -
        1;
    position = starts_[entry + 1];
    return entry;
  };

  size_t other = 0;
  uint32_t text_hit = next_text_hit(0);
  const size_t held = ids->size();  // appended to, not counted
  while (ids->size() - held < limit) {
    uint32_t entry;
    if (other < others.size() && others[other] <= text_hit) {
      entry = others[other++];
      if (entry == text_hit) text_hit = next_text_hit(entry + 1);
    } else if (text_hit < count) {
      entry = text_hit;
      text_hit = next_text_hit(entry + 1);
    } else {
      break;
    }
    bool all = true;
    for (size_t w = 1; w < prepared.size() && all; ++w) all = matches(entry, prepared[w]);
    if (all) ids->push_back(ids_[entry]);
  }
  return true;
}

bool QuickSearchIndex::follow_found(const std::vector<std::string>& words, size_t limit,
                                    const std::vector<int64_t>& found,
                                    const std::vector<int64_t>& changed,
                                    std::vector<int64_t>* ids) const {
  std::vector<Word> prepared;
  if (!prepare(words, &prepared)) return false;
  const bool capped = found.size() >= limit;
  // What was found of the images left as they were keeps its order; each
  // changed image joins it where the copy now holds it, if it matches.
  std::vector<int64_t> kept;
  kept.reserve(found.size());
  for (const int64_t id : found)
    if (!std::binary_search(changed.begin(), changed.end(), id)) kept.push_back(id);
  ids->clear();
  ids->reserve(found.size() + changed.size());
  size_t next = 0;
  for (uint32_t e = 0; e < ids_.size(); ++e) {
    // A full list ends with its last image: what comes after it stays out.
    if (next == kept.size() && (capped || ids->size() >= limit)) break;
    const int64_t id = ids_[e];
    if (next < kept.size() && id == kept[next]) {
      ids->push_back(id);
      ++next;
      continue;
    }
    if (!std::binary_search(changed.begin(), changed.end(), id)) continue;
    bool all = true;
    for (size_t w = 0; w < prepared.size() && all; ++w) all = matches(e, prepared[w]);
    if (all) ids->push_back(id);
  }
  // An image of the list not met in order: the list is not this copy's.
  if (next != kept.size()) return false;
  if (ids->size() > limit) ids->resize(limit);
  // A full list that lost an image would take the next one found: unknown here.
  return !(capped && ids->size() < limit);
}

void QuickSearchIndex::menubar_tags(const IdList& ids, std::vector<ImageTagRow>* rows) const {
  IdList images = ids;
  std::sort(images.begin(), images.end());
  images.erase(std::unique(images.begin(), images.end()), images.end());
  std::vector<bool> shown(tag_ids_.size());
  auto link = links_.begin();
  const auto before = [](const Link& l, int64_t i) { return l.image_id < i; };
  for (int64_t id : images) {
    // The images are in order: their links are searched for from the last
    // one on, in steps that double, so that near images cost a few probes.
    ptrdiff_t step = 1;
    auto bound = link;
    while (bound != links_.end() && bound->image_id < id) {
      link = bound;
      bound = links_.end() - bound > step ? bound + step : links_.end();
      step *= 2;
    }
    link = std::lower_bound(link, bound, id, before);
    for (; link != links_.end() && link->image_id == id; ++link) {
      if (shown[link->slot]) continue;
      shown[link->slot] = true;
      rows->push_back(
          ImageTagRow{"", std::to_string(tag_ids_[link->slot]), tag_names_[link->slot]});
    }
  }
}

size_t QuickSearchIndex::memory_bytes() const {
  size_t bytes =
      (ids_.capacity() + tag_ids_.capacity()) * sizeof(int64_t) + text_.capacity() +
      (starts_.capacity() + tag_starts_.capacity() + tag_slots_.capacity()) * sizeof(uint32_t) +
      links_.capacity() * sizeof(Link) + is_raw_.capacity() / 8;
  for (const std::string& name : tag_names_) bytes += sizeof(std::string) + name.capacity();
  for (const std::string& name : tag_folded_) bytes += sizeof(std::string) + name.capacity();
  bytes += tag_plain_.capacity() / 8;
  for (const RawTexts& raw : raw_)
    for (const std::string& field : raw.fields) bytes += sizeof(std::string) + field.capacity();
  return bytes;
}

namespace {

// Whether read-only connections to the file of `db` see what `db` sees and
// hold off none of its writes: a file in the write-ahead journal, written
// through `db`, with no transaction open on it.
bool readers_see_the_same(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  if (file == nullptr || *file == '\0' || sqlite3_db_readonly(db, "main") != 0 ||
      sqlite3_get_autocommit(db) == 0)
    return false;
  Statement journal(db, "PRAGMA journal_mode");
  return journal.step() == SQLITE_ROW && journal.column_text(0) == "wal";
}

// QuickSearchIndex::read of `db`, side by side with read-only connections
// of its own to the same file where they see the same content; on `db`
// alone where they cannot be opened or a write came between.
int read_copy(sqlite3* db, const std::vector<OrderCriterion>& order, QuickSearchIndex* out) {
  if (db == nullptr) return SQLITE_MISUSE;
  std::vector<sqlite3*> readers = {db};
  if (quick_search_read_parts() > 1 && readers_see_the_same(db)) {
    const std::string file = sqlite3_db_filename(db, "main");
    for (size_t k = 1; k < quick_search_read_parts(); ++k) {
      sqlite3* reader = nullptr;
      if (open_keyed_database(file, SQLITE_OPEN_READONLY, &reader) != SQLITE_OK) break;
      // Each page is read once: the engine's small cache is enough.
      sqlite3_exec(reader, "PRAGMA cache_size=-2048;", nullptr, nullptr, nullptr);
      readers.push_back(reader);
    }
  }
  const uint64_t generation = image_text_generation();
  int rc = QuickSearchIndex::read_side_by_side(readers, order, out);
  for (size_t k = 1; k < readers.size(); ++k) sqlite3_close_v2(readers[k]);
  if (readers.size() > 1 && (rc != SQLITE_OK || image_text_generation() != generation))
    rc = QuickSearchIndex::read(db, order, out);
  return rc;
}

}  // namespace

std::shared_ptr<const QuickSearchIndex> QuickSearchCache::get(
    sqlite3* db, const std::vector<OrderCriterion>& order) {
  const std::string database = database_file_identity(db);
  std::lock_guard<std::mutex> guard(mutex_);
  // Writes are counted only on a watched connection: a copy read from an
  // unwatched one serves this search only.
  const bool watched = watch_content_changes(db);
  const uint64_t generation = image_text_generation();
  const auto kept = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
    return s.database == database && s.order == order;
  });
  if (kept != slots_.end() && watched && kept->generation == generation) {
    Slot slot = std::move(*kept);
    slots_.erase(kept);
    slots_.push_back(std::move(slot));
    return slots_.back().index;
  }
  // One copy per database: this one's, stale or in another order, goes.
  std::erase_if(slots_, [&](const Slot& s) { return s.database == database; });
  std::shared_ptr<QuickSearchIndex> index;
  const bool read_ahead = watched && !database.empty() &&
                          quick_search_read_ahead().take(
                              quick_search_read_ahead_key(database, order), generation, &index) &&
                          index != nullptr;
  if (!read_ahead) {
    index = std::make_shared<QuickSearchIndex>();
    if (read_copy(db, order, index.get()) != SQLITE_OK) return nullptr;
  }
  if (watched && !database.empty()) {
    if (slots_.size() == kSlots) slots_.erase(slots_.begin());
    slots_.push_back(Slot{database, order, generation, index, {}});
  }
  return index;
}

void QuickSearchCache::follow(sqlite3* db, const std::vector<int64_t>& images, bool tags_changed,
                              uint64_t from_generation, uint64_t to_generation) {
  const std::string database = database_file_identity(db);
  std::lock_guard<std::mutex> guard(mutex_);
  if (database.empty() || !watch_content_changes(db)) return;
  for (auto slot = slots_.begin(); slot != slots_.end();) {
    // A copy already stale before the write is read again when asked for.
    if (slot->database != database || slot->generation != from_generation) {
      ++slot;
      continue;
    }
    // The tags as they were, while searches kept may follow a change of tags.
    std::vector<int64_t> old_tag_ids;
    std::vector<std::string> old_tag_names;
    if (tags_changed && !slot->found.empty()) {
      old_tag_ids = slot->index->tag_ids_;
      old_tag_names = slot->index->tag_names_;
    }
    // A few images are moved within the copy itself, when no search holds
    // it; more, or a tag gone, make a new copy from the old.
    int rc = SQLITE_ABORT;
    if (images.size() <= kInPlaceImages && slot->index.use_count() == 1)
      rc = slot->index->follow_in_place(db, slot->order, images, tags_changed);
    if (rc == SQLITE_ABORT) {
      auto index = std::make_shared<QuickSearchIndex>();
      rc = QuickSearchIndex::follow(db, *slot->index, slot->order, images, tags_changed,
                                    index.get());
      if (rc == SQLITE_OK) slot->index = std::move(index);
    }
    if (rc != SQLITE_OK) {
      slot = slots_.erase(slot);  // half changed, or stale: read again when asked for
      continue;
    }
    slot->generation = to_generation;
    // The searches kept follow the images changed. Tags only added change
    // what the images linked to them match, and those are named; a tag
    // renamed or gone may change what any image matches.
    const QuickSearchIndex& now_held = *slot->index;
    const bool tags_kept =
        !tags_changed ||
        (now_held.tag_ids_.size() >= old_tag_ids.size() &&
         std::equal(old_tag_ids.begin(), old_tag_ids.end(), now_held.tag_ids_.begin()) &&
         std::equal(old_tag_names.begin(), old_tag_names.end(), now_held.tag_names_.begin()));
    std::erase_if(slot->found, [&](Slot::Found& found) {
      std::vector<int64_t> now;
      if (!tags_kept ||
          !slot->index->follow_found(found.words, found.limit, found.ids, images, &now))
        return true;
      found.ids = std::move(now);
      return false;
    });
    ++slot;
  }
}

bool QuickSearchCache::find(sqlite3* db, const std::vector<OrderCriterion>& order,
                            const std::vector<std::string>& words, size_t limit,
                            std::vector<int64_t>* ids) {
  const std::shared_ptr<const QuickSearchIndex> index = get(db, order);
  if (index == nullptr) return false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Slot& slot : slots_) {
      if (slot.index != index) continue;
      for (const Slot::Found& found : slot.found) {
        if (found.limit != limit || found.words != words) continue;
        ids->insert(ids->end(), found.ids.begin(), found.ids.end());
        return true;
      }
    }
  }
  std::vector<int64_t> found;
  if (!index->find(words, limit, &found)) return false;
  {
    // Kept while the copy it was found in is the one kept.
    std::lock_guard<std::mutex> guard(mutex_);
    for (Slot& slot : slots_) {
      if (slot.index != index) continue;
      if (slot.found.size() == kFoundKept) slot.found.erase(slot.found.begin());
      slot.found.push_back(Slot::Found{words, limit, found});
    }
  }
  ids->insert(ids->end(), found.begin(), found.end());
  return true;
}

std::shared_ptr<const QuickSearchIndex> QuickSearchCache::current(sqlite3* db) {
  const std::string database = database_file_identity(db);
  std::lock_guard<std::mutex> guard(mutex_);
  const bool watched = watch_content_changes(db);
  // The most recently used first.
  for (auto slot = slots_.rbegin(); slot != slots_.rend(); ++slot)
    if (watched && !database.empty() && slot->database == database &&
        slot->generation == image_text_generation())
      return slot->index;
  return nullptr;
}

size_t quick_search_read_parts() {
  // Half the cores this process may run on (the odd one too): the rest
  // stay for the host and other requests.
  return std::clamp<size_t>((static_cast<size_t>(platform::usable_cores()) + 1) / 2, 1, 8);
}

ReadAheadSlot<std::shared_ptr<QuickSearchIndex>>& quick_search_read_ahead() {
  static ReadAheadSlot<std::shared_ptr<QuickSearchIndex>> slot;
  return slot;
}

std::string quick_search_read_ahead_key(const std::string& database,
                                        const std::vector<OrderCriterion>& order) {
  std::string key = database;
  for (const OrderCriterion& criterion : order) {
    key += criterion.descending ? " -" : " +";
    key += std::to_string(static_cast<int>(criterion.column));
  }
  return key;
}

}  // namespace gallery
