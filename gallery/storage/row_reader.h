// Reading result cells of prepared statements into record fields. A NULL
// cell reads as "" or 0; numbers stored as text are parsed from their leading
// characters (the leading integer of "12.7" is 12), never with undefined
// behaviour on overflow. Every reader of the data-access objects goes through
// these helpers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "storage/records.h"

namespace gallery {

// The 28 columns of an image row in the order read_image_row expects, each
// with the alias "a." of `_images`, followed by one blank.
inline constexpr const char kImageSelectList[] =
    "a.id,a.file,a.date_available,a.date_creation,a.name,a.comment,a.author,"
    "a.hit,a.filesize,a.width,a.height,a.coi,a.representative_ext,"
    "a.date_metadata_update,a.rating_score,a.path,a.storage_category_id,"
    "a.level,a.md5sum,a.added_by,a.rotation,a.latitude,a.longitude,"
    "a.lastmodified,a.date_creation_day,a.ratio,a.ext,a.duration ";
inline constexpr int kImageColumnCount = 28;

// The cell as text: "" for NULL; a number as the engine writes it.
std::string cell_text(sqlite3_stmt* stmt, int column);
// The cell as a 64-bit integer: 0 for NULL; a real truncated toward zero
// (clamped to the 64-bit range); text by its leading integer (strtoll rules,
// clamped on overflow; no digits give 0).
int64_t cell_int64(sqlite3_stmt* stmt, int column);
// As cell_int64, clamped to the 32-bit range.
int32_t cell_int(sqlite3_stmt* stmt, int column);
// The cell as a double: 0 for NULL; text by its leading number (strtod rules
// in the C locale; no number gives 0).
double cell_double(sqlite3_stmt* stmt, int column);
// As cell_double, narrowed to a float; beyond the float range it becomes an
// infinity of the same sign.
float cell_float(sqlite3_stmt* stmt, int column);

// Fills every field of `out` from the current row of `stmt`, whose first 28
// columns are those of kImageSelectList. An empty name becomes the file name
// up to its first "." (the whole name when it has none or starts with one);
// a coi of exactly "0" becomes "". Returns 0, or SQLITE_RANGE with `out`
// untouched when the statement has fewer than 28 columns.
int read_image_row(sqlite3_stmt* stmt, ImageRecord* out);

// The engine's English text of a result code; also stored in *out.
std::string sql_result_text(std::string* out, int code);

}  // namespace gallery
