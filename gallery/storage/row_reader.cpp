/*
 * Turns the cells of a SQLite statement's current row into C++ values, and a whole image row into
 * an ImageRecord. The numeric readers switch on the cell's stored type and pass text through the
 * leading-number parsers; the 32-bit and float readers take the wide result and narrow it. The
 * statement must be standing on a row when they are called.
 */
#include "storage/row_reader.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/decimal.h"

namespace gallery {

namespace {

int64_t double_to_int64(double d) {
  if (std::isnan(d)) return 0;
  // The bound is 2^63, one above INT64_MAX, which a double cannot hold exactly; hence >= here. The
  // cast below is defined only for values inside the range.
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);  // truncates toward zero
}

}  // namespace

std::string cell_text(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (text == nullptr) return std::string();
  // Asked after sqlite3_column_text, whose conversion to UTF-8 settles the byte count. Building
  // from pointer and length keeps embedded 0 bytes.
  int n = sqlite3_column_bytes(stmt, column);
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
}

int64_t cell_int64(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return 0;
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, column);
    case SQLITE_FLOAT: return double_to_int64(sqlite3_column_double(stmt, column));
    default: return leading_int64(cell_text(stmt, column));
  }
}

int32_t cell_int(sqlite3_stmt* stmt, int column) {
  int64_t v = cell_int64(stmt, column);
  // Clamps instead of wrapping: 3000000000 becomes 2147483647.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

double cell_double(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return 0;
    case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, column);
    default: return leading_double(cell_text(stmt, column));
  }
}

float cell_float(sqlite3_stmt* stmt, int column) {
  double d = cell_double(stmt, column);
  // Converting a double beyond the float range is undefined in C++.
  if (d > FLT_MAX) return HUGE_VALF;
  if (d < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(d);
}

int read_image_row(sqlite3_stmt* stmt, ImageRecord* out) {
  if (sqlite3_column_count(stmt) < kImageColumnCount) return SQLITE_RANGE;
  ImageRecord& r = *out;
  // The positions follow kImageSelectList, so a column added or moved there must move here too,
  // together with kImageColumnCount.
  r.id = cell_text(stmt, 0);
  r.file = cell_text(stmt, 1);
  r.date_available = cell_int64(stmt, 2);
  r.date_creation = cell_int64(stmt, 3);
  r.name = cell_text(stmt, 4);
  if (r.name.empty()) {
    // "IMG_1.edit.jpg" gives "IMG_1". A dot at position 0 would leave an empty name, so ".jpg"
    // stays whole.
    size_t dot = r.file.find('.');
    r.name = (dot == std::string::npos || dot == 0) ? r.file : r.file.substr(0, dot);
  }
  r.comment = cell_text(stmt, 5);
  r.author = cell_text(stmt, 6);
  r.hit = cell_int(stmt, 7);
  r.filesize = cell_int(stmt, 8);
  r.width = cell_int(stmt, 9);
  r.height = cell_int(stmt, 10);
  r.coi = cell_text(stmt, 11);
  r.representative_ext = cell_text(stmt, 12);
  r.date_metadata_update = cell_int64(stmt, 13);
  r.rating_score = cell_double(stmt, 14);
  r.path = cell_text(stmt, 15);
  r.storage_category_id = cell_text(stmt, 16);
  r.level = cell_int(stmt, 17);
  r.md5sum = cell_text(stmt, 18);
  r.added_by = cell_text(stmt, 19);
  r.rotation = cell_int(stmt, 20);
  r.latitude = cell_float(stmt, 21);
  r.longitude = cell_float(stmt, 22);
  r.lastmodified = cell_int64(stmt, 23);
  r.date_creation_day = cell_int64(stmt, 24);
  r.ratio = cell_float(stmt, 25);
  r.ext = cell_text(stmt, 26);
  r.duration = cell_int(stmt, 27);
  // The cover marker is only for the queries that read it themselves.
  if (r.coi == "0") r.coi.clear();
  return 0;
}

std::string sql_result_text(std::string* out, int code) {
  *out = sqlite3_errstr(code);
  return *out;
}

}  // namespace gallery
