// A gallery database in a temporary run tree: the root and the per-user
// folder set through the root-folder seam, both keyed databases made by the
// installation's creation logic, and the public one opened through the
// process's connection. The ImageDb fixture's helpers work on that handle.
#pragma once

#include <string>

#include "support/image_fixture.h"

namespace gallery_test {

class RunTreeFixture : public ImageDbFixture {
 protected:
  void open_database() override;
  void close_database() override;

  std::string root_;      // dir_/root
  std::string per_user_;  // dir_/user
};

}  // namespace gallery_test
