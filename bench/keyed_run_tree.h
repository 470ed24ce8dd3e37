// A run tree for the benchmarks that time the library in this process: the
// public gallery's folders below `dir`/root, the per-user folder `dir`/user,
// both keyed databases made by the installation's creation logic, and the
// public one opened through the process's connection.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/database_creation_keyed.h"

namespace bench {

// The open public database's handle, or nullptr (the cause printed).
inline sqlite3* open_keyed_run_tree(const std::filesystem::path& dir, const std::string& schema) {
  const std::filesystem::path root = dir / "root";
  for (const char* tree : {"_upload", "_data", "temp", "db"})
    std::filesystem::create_directories(root / "data/public" / tree);
  std::filesystem::create_directories(dir / "user");
  gallery::platform::set_folders_for_tests(root.string(), (dir / "user").string());
  const gallery::DatabaseCreationReport report =
      gallery::create_missing_databases(root.string(), schema);
  gallery::DatabaseConnection& connection = gallery::database_connection();
  if (report.result != 0 || connection.open_gallery("public") != SQLITE_OK) {
    std::fprintf(stderr, "the gallery's database cannot be made or opened\n");
    return nullptr;
  }
  return connection.handle();
}

}  // namespace bench
