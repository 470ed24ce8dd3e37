/*
 * Holds the fixed table of paths and page numbers and copies it into a map that one process-wide
 * instance owns. Lookups go to that map, not to the table, so they find nothing until the fill has
 * run.
 */
#include "entry/route_table.h"

#include "pages/resource_ids.h"

namespace gallery {
namespace {

struct RouteRow {
  const char* path;
  RouteEntry entry;
};

constexpr RouteRow kRoutes[] = {
    {"/", {kIndexPage}},
    {"", {kIndexPage}},
    {"/index.html", {kIndexPage}},
    {"/admin.html", {kAdminPage}},
    {"/picture.html", {kPicturePage}},
    {"/page.html", {kThumbnailPage}},
    {"/a.html", {kPrivateEntryPage}},
    {"/viewer.html", {kViewerPage}},
    {"/upload.html", {kUploadPage}},
    {"/ws.php", {kWebServicePage}},
    {"/profile.html", {kProfilePage}},
    {"/action.html", {kActionPage}},
    {"/lgc_edit_coi.html", {kCoverEditPage}},
    {"/lgc_addto.html", {kAddToPage}},
    {"/rotate.html", {kRotatePage}},
};

}  // namespace

void RouteTable::fill() {
  // insert leaves a path that is already present alone, so a second fill changes nothing.
  for (const RouteRow& row : kRoutes) rows_.insert({row.path, row.entry});
}

RouteEntry RouteTable::find(const std::string& path) const {
  auto it = rows_.find(path);
  // An unknown path yields page_id 0, not an error.
  return it == rows_.end() ? RouteEntry{} : it->second;
}

RouteTable& route_table() {
  static RouteTable table;
  return table;
}

void fill_route_table() { route_table().fill(); }

RouteEntry find_route(const std::string& path) { return route_table().find(path); }

}  // namespace gallery
