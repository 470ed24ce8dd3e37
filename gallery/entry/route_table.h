// The map from request path to page number that both dispatchers consult.
#pragma once

#include <map>
#include <string>

namespace gallery {

struct RouteEntry {
  int page_id = 0;
};

// Exact, case-sensitive path -> page. Empty until fill_route_table() runs
// (control request "init"); filling again keeps the existing rows.
// Threads: filled at "init" and read afterwards, always under the request
// mutex.
class RouteTable {
 public:
  void fill();
  RouteEntry find(const std::string& path) const;
  size_t size() const { return rows_.size(); }

 private:
  std::map<std::string, RouteEntry> rows_;
};

RouteTable& route_table();

void fill_route_table();
// The row of that exact path, or {0}.
RouteEntry find_route(const std::string& path);

}  // namespace gallery
