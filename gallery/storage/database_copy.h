// The one backup step: a whole database copied page by page into another.
#pragma once

#include <sqlite3.h>

namespace gallery {

// Copies database `from_schema` of `from` over database `to_schema` of `to`
// in one backup step, through the engine's backup interface (so the
// destination's own file system and codec write its pages). SQLITE_OK, or
// the engine's error code; a failure never reads as SQLITE_OK.
[[nodiscard]] int copy_database(sqlite3* to, const char* to_schema, sqlite3* from,
                                const char* from_schema);

}  // namespace gallery
