#include "entry/route_table.h"

namespace gallery {
namespace {

struct RouteRow {
  const char* path;
  RouteEntry entry;
};

constexpr RouteRow kRoutes[] = {
    {"/", {1150, 0}},
    {"", {1150, 0}},
    {"/index.html", {1150, 0}},
    {"/admin.html", {1010, 0}},
    {"/picture.html", {1160, 0}},
    {"/page.html", {1300, 0}},
    {"/a.html", {1430, 20}},
    {"/viewer.html", {1230, 20}},
    {"/upload.html", {1330, 20}},
    {"/ws.php", {1340, 20}},
    {"/profile.html", {1350, 20}},
    {"/action.html", {1320, 20}},
    {"/lgc_edit_coi.html", {1400, 20}},
    {"/lgc_addto.html", {1410, 20}},
    {"/rotate.html", {1420, 20}},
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
