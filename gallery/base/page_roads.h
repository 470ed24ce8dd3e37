// The paths of the gallery's pages: what a browser opens as a document (a
// link, a bookmark, a typed address), exact and undecoded as the library
// routes them. The other routes are called by the pages' scripts and forms:
// the web service, the import of a local file, uploads, downloads, the
// rotation and cover replies. The host sends a browser from one gallery to
// the other only to a page.
#pragma once

#include <string_view>

namespace gallery {

inline constexpr std::string_view kPageRoads[] = {
    "/", "/index.html", "/page.html", "/picture.html", "/a.html", "/viewer.html", "/admin.html",
};

inline bool is_page_road(std::string_view path) {
  for (std::string_view road : kPageRoads)
    if (path == road) return true;
  return false;
}

}  // namespace gallery
