// bin/moorview-create-databases <root>: creates whichever gallery database
// is missing below the run tree `root`, keyed with this installation's
// database key, from the schema compiled into the program. Existing
// databases are left as they are, and must open with the installation key:
// when they do not (a lost or foreign keys.ini) nothing is written, no key
// either. Exit code 0 on success, 1 on failure, 3 for databases the key does
// not open. Files are made readable by their owner alone.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/ini_file.h"
#include "platform/resource_table.h"
#include "storage/database_connection.h"
#include "storage/database_creation_keyed.h"
#include "storage/installation_keys.h"

namespace gallery::platform {
extern const ResourceTable kSchemaResources;
}

namespace {

constexpr int kForeignKey = 3;

// True when the key of keys.ini opens an existing database; the key itself
// is read by the connection and never seen here.
bool key_opens(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = gallery::open_keyed_database(path, SQLITE_OPEN_READONLY, &db);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
  return rc != SQLITE_NOTADB;
}

// 0, or kForeignKey after a message naming keys.ini and the data folder when
// an existing database cannot be read with the installation's key. Checked
// before anything asks for the key, since asking writes a missing one.
int check_existing_databases(const std::string& root) {
  std::string keys = gallery::installation_keys_path();
  bool have_key =
      !keys.empty() && !gallery::platform::read_ini_string(keys, "keys", "database", "").empty();
  for (const char* gallery_name : {"public", "private"}) {
    std::string path = gallery::install_database_path(root, gallery_name);
    if (access(path.c_str(), F_OK) != 0) continue;
    if (!have_key) {
      fprintf(stderr,
              "moorview-create-databases: %s holds no database key, but the data folder %s/data "
              "holds databases: put back the keys.ini that belongs to them (no key was written, "
              "nothing was changed)\n",
              keys.empty() ? "keys.ini" : keys.c_str(), root.c_str());
      return kForeignKey;
    }
    if (!key_opens(path)) {
      fprintf(stderr,
              "moorview-create-databases: the key in %s does not open %s: put back the keys.ini "
              "that belongs to the data folder %s/data (nothing was changed)\n",
              keys.c_str(), path.c_str(), root.c_str());
      return kForeignKey;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The databases and keys.ini are their owner's alone, whatever the umask.
  umask(077);
  if (argc != 2 || argv[1][0] == '\0') {
    fprintf(stderr, "usage: %s <root of the run tree>\n",
            argc > 0 ? argv[0] : "moorview-create-databases");
    return 1;
  }
  const gallery::platform::EmbeddedResource* schema =
      gallery::platform::find_resource(1, gallery::platform::kSchemaResources);
  if (schema == nullptr) {
    fprintf(stderr, "moorview-create-databases: the schema is missing from this program\n");
    return 1;
  }
  if (int rc = check_existing_databases(argv[1]); rc != 0) return rc;
  const gallery::DatabaseCreationReport report =
      gallery::create_missing_databases(argv[1], std::string(schema->bytes()));
  for (const std::string& path : report.kept) printf("kept (already there): %s\n", path.c_str());
  for (const std::string& path : report.created) printf("created: %s\n", path.c_str());
  if (report.result != 0) {
    fprintf(stderr, "moorview-create-databases: %s\n", report.error.c_str());
    return 1;
  }
  return 0;
}
