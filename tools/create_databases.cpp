// bin/moorview-create-databases <root>: creates whichever gallery database
// is missing below the run tree `root`, keyed with this installation's
// database key, from the schema compiled into the program. Existing
// databases are left as they are. Exit code 0 on success, 1 on failure.
#include <stdio.h>

#include <string>

#include "platform/resource_table.h"
#include "storage/database_creation_keyed.h"

namespace gallery::platform {
extern const ResourceTable kSchemaResources;
}

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    fprintf(stderr, "usage: %s <root of the run tree>\n", argc > 0 ? argv[0] : "moorview-create-databases");
    return 1;
  }
  const gallery::platform::EmbeddedResource* schema =
      gallery::platform::find_resource(1, gallery::platform::kSchemaResources);
  if (schema == nullptr) {
    fprintf(stderr, "moorview-create-databases: the schema is missing from this program\n");
    return 1;
  }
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
