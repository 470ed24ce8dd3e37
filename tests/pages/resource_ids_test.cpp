/*
 * Checks two tables against the named page and template ids. One test parses the resource manifest
 * of the source tree into a map from id to file and compares it with the names. The other fills
 * the route table and looks up paths in it. The tests share no state of their own.
 */
#include "pages/resource_ids.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "entry/route_table.h"

namespace gallery_test {
namespace {

// The named resource ids and the manifest that the build embeds agree.
TEST(ResourceIds, NamesMatchTheManifest) {
  std::ifstream manifest(std::string(TEST_SOURCE_DIR) + "/../gallery/resources/manifest.txt");
  ASSERT_TRUE(manifest.good());
  std::map<int, std::string> files;
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Fields are parted by white space. The name is read just to get past it to the file, and an
    // id that stands twice keeps the file of its later line.
    std::istringstream fields(line);
    int id = 0;
    std::string name, file;
    fields >> id >> name >> file;
    files[id] = file;
  }
  const std::map<int, std::string> expected = {
      {gallery::kIndexTemplate, "html/_index.html"},
      {gallery::kAdminSnippets, "html/admin.xml"},
      {gallery::kCommonSnippets, "html/comm.xml"},
      {gallery::kIndexSnippets, "html/index.xml"},
      {gallery::kPictureSnippets, "html/picture.xml"},
      {gallery::kViewerTemplate, "html/_viewer.html"},
      {gallery::kAddToTemplate, "html/_addto.html"},
      {gallery::kPictureTemplate, "html/_picture.html"},
      {gallery::kCalendarFrameTemplate, "html/_ifrcal.html"},
  };
  // Indexing the map inserts an empty string for an id the manifest lacks, so a missing line fails
  // as a differing file name.
  for (const auto& [id, file] : expected) EXPECT_EQ(files[id], file) << id;
  // A page's template has its page's id.
  EXPECT_EQ(static_cast<int>(gallery::kIndexTemplate), static_cast<int>(gallery::kIndexPage));
  EXPECT_EQ(static_cast<int>(gallery::kViewerTemplate), static_cast<int>(gallery::kViewerPage));
  EXPECT_EQ(static_cast<int>(gallery::kPictureTemplate), static_cast<int>(gallery::kPicturePage));
}

TEST(ResourceIds, RouteTableSpeaksOfNamedPages) {
  // The table is filled before the lookups below.
  gallery::fill_route_table();
  const std::map<std::string, int> routes = {
      {"/", gallery::kIndexPage},
      {"/admin.html", gallery::kAdminPage},
      {"/page.html", gallery::kThumbnailPage},
      {"/a.html", gallery::kPrivateEntryPage},
      {"/ws.php", gallery::kWebServicePage},
      {"/rotate.html", gallery::kRotatePage},
  };
  for (const auto& [path, id] : routes) EXPECT_EQ(gallery::find_route(path).page_id, id) << path;
}

}  // namespace
}  // namespace gallery_test
