// Making a new, empty gallery database from the schema file (tools/schema.sql):
// every table, index and seed row, in one transaction.
#pragma once

#include <sqlite3.h>

#include <string>

namespace gallery {

// Runs the schema's statements on an open connection in one transaction; on
// failure rolls back, stores the engine's message in *error_text (when given)
// and returns the engine's result code. Returns 0 on success. A keyed
// database is made by opening and keying the connection first.
[[nodiscard]] int apply_gallery_schema(sqlite3* db, const std::string& schema_sql,
                                       std::string* error_text = nullptr);

// Creates a plain (unkeyed) database file at `path` holding the schema.
// Refuses with SQLITE_CANTOPEN, touching nothing, when the file exists; on
// any other failure the half-made file is removed.
[[nodiscard]] int create_gallery_database(const std::string& path, const std::string& schema_sql,
                                          std::string* error_text = nullptr);

}  // namespace gallery
