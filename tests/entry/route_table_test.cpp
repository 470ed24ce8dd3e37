#include "entry/route_table.h"

#include <gtest/gtest.h>

#include "base/page_roads.h"
#include "entry/page_dispatch.h"
#include "pages/resource_ids.h"

namespace gallery {
namespace {

TEST(RouteTable, EmptyUntilFilled) {
  RouteTable table;
  EXPECT_EQ(table.find("/").page_id, 0);
  EXPECT_EQ(table.size(), 0u);
}

TEST(RouteTable, RowsAfterFill) {
  struct Case {
    const char* path;
    int page_id;
  };
  // clang-format off
  const Case cases[] = {
      {"/", 1150},          {"", 1150},
      {"/index.html", 1150}, {"/admin.html", 1010},
      {"/picture.html", 1160}, {"/page.html", 1300},
      {"/a.html", 1430},   {"/viewer.html", 1230},
      {"/upload.html", 1330}, {"/ws.php", 1340},
      {"/profile.html", 1350}, {"/action.html", 1320},
      {"/lgc_edit_coi.html", 1400}, {"/lgc_addto.html", 1410},
      {"/rotate.html", 1420},
      // Outside the table: exact and case-sensitive.
      {"/Index.html", 0},   {"/index.html/", 0},
      {"index.html", 0},    {"public.localhost:47800", 0},
  };
  // clang-format on
  RouteTable table;
  table.fill();
  EXPECT_EQ(table.size(), 15u);
  for (const Case& c : cases) {
    RouteEntry entry = table.find(c.path);
    EXPECT_EQ(entry.page_id, c.page_id) << c.path;
  }
}

// The pages a navigation may open are routes of pages that show a
// document; the roads the scripts call (deleting, importing, uploading,
// downloading, rotating, covers) are none of them.
TEST(RouteTable, PageRoadsAreTheRoutesOfPagesOnly) {
  RouteTable table;
  table.fill();
  const int not_pages[] = {kActionPage,    kUploadPage, kWebServicePage, kProfilePage,
                           kCoverEditPage, kAddToPage,  kRotatePage};
  for (std::string_view road : kPageRoads) {
    int page = table.find(std::string(road)).page_id;
    EXPECT_NE(page, 0) << road;
    for (int other : not_pages) EXPECT_NE(page, other) << road;
  }
  for (const char* road : {"/ws.php", "/lgc_addto.html", "/upload.html", "/action.html",
                           "/rotate.html", "/lgc_edit_coi.html", "/profile.html", "", "/./ws.php",
                           "/ws.php/", "/WS.PHP", "/switch_gallery", "/local_file", "/zip"})
    EXPECT_FALSE(is_page_road(road)) << road;
}

TEST(RouteTable, SecondFillKeepsRows) {
  RouteTable table;
  table.fill();
  table.fill();
  EXPECT_EQ(table.size(), 15u);
  EXPECT_EQ(table.find("/ws.php").page_id, 1340);
}

// Pages that the table lists but that a method does not answer.
TEST(PageDispatch, PathsWithoutAPageOfTheirMethod) {
  for (int id : {0, 1330, 1350, 1400}) EXPECT_FALSE(has_get_page(id)) << id;
  for (int id : {0, 1300, 1320, 1350, 1410, 1420, 1430}) EXPECT_FALSE(has_post_page(id)) << id;
  EXPECT_TRUE(has_post_page(1400));
}

}  // namespace
}  // namespace gallery
