// The album move page through the library's exports.
#include <gtest/gtest.h>

#include <string>

#include "support/admin_library.h"

namespace gallery_test {
namespace {

// Checks the two drop-downs of the album move page by cutting out the text between a list's
// opening and closing tags and comparing it whole. Order, spacing and path text of the options
// therefore all count. An id that is absent gives a placeholder, which keeps a missing list
// distinct from an empty one.
std::string select_of(const std::string& html, const std::string& id) {
  const size_t at = html.find("id=\"" + id + "\"");
  if (at == std::string::npos) return "<none>";
  const size_t open = html.find('>', at) + 1;
  return html.substr(open, html.find("</select>", open) - open);
}

using AlbumMovePageTest = AdminLibraryTest;

TEST_F(AlbumMovePageTest, BothListsHoldEveryAlbumByItsPath) {
  const std::string html = admin_page("?page=cat_move");
  EXPECT_EQ(html.find("{$"), std::string::npos);
  const std::string options =
      " <option value=\"1\">Travel/</option> <option value=\"2\">Travel/Italy/</option>"
      " <option value=\"3\">Travel/Italy/Rome/</option> <option value=\"4\">Home/</option>";
  EXPECT_EQ(select_of(html, "moveSelection"), options);
  // The parent list is the same list with the top level, value 0, put in front.
  EXPECT_EQ(select_of(html, "moveParent"), "<option value=\"0\">------------</option>" + options);
  EXPECT_NE(html.find("action=\"./admin.html?page=cat_move\""), std::string::npos);
  EXPECT_NE(html.find("class=\"meun-selected\"><a href=\"./admin.html?page=cat_list\""),
            std::string::npos);
}

class EmptyAlbumMoveTest : public AdminRowsTest {};

TEST_F(EmptyAlbumMoveTest, NoAlbumLeavesOnlyTheTopLevelParent) {
  ASSERT_TRUE(make_gallery(false));
  const std::string html = admin_page("?page=cat_move");
  // The empty string means the list is there without options; a missing list would give the
  // placeholder.
  EXPECT_EQ(select_of(html, "moveSelection"), "");
  EXPECT_EQ(select_of(html, "moveParent"), "<option value=\"0\">------------</option>");
}

}  // namespace
}  // namespace gallery_test
