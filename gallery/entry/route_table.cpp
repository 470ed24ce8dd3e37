#include "entry/route_table.h"

#include "pages/resource_ids.h"

namespace gallery {
namespace {

struct RouteRow {
  const char* path;
  RouteEntry entry;
};

constexpr RouteRow kRoutes[] = {
    {"/", {kIndexPage, 0}},
    {"", {kIndexPage, 0}},
    {"/index.html", {kIndexPage, 0}},
    {"/admin.html", {kAdminPage, 0}},
    {"/picture.html", {kPicturePage, 0}},
    {"/page.html", {kThumbnailPage, 0}},
    {"/a.html", {kPrivateEntryPage, 20}},
    {"/viewer.html", {kViewerPage, 20}},
    {"/upload.html", {kUploadPage, 20}},
    {"/ws.php", {kWebServicePage, 20}},
    {"/profile.html", {kProfilePage, 20}},
    {"/action.html", {kActionPage, 20}},
    {"/lgc_edit_coi.html", {kCoverEditPage, 20}},
    {"/lgc_addto.html", {kAddToPage, 20}},
    {"/rotate.html", {kRotatePage, 20}},
};

}  // namespace

void RouteTable::fill() {
  for (const RouteRow& row : kRoutes) rows_.insert({row.path, row.entry});
}

RouteEntry RouteTable::find(const std::string& path) const {
  auto it = rows_.find(path);
  return it == rows_.end() ? RouteEntry{} : it->second;
}

RouteTable& route_table() {
  static RouteTable table;
  return table;
}

void fill_route_table() { route_table().fill(); }

RouteEntry find_route(const std::string& path) { return route_table().find(path); }

}  // namespace gallery
