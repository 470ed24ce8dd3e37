// The tags page and its actions through the library's exports: what each
// action does to the tags and their image links, as the page then lists
// them ("name(count)").
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/admin_library.h"

namespace gallery_test {
namespace {

// Tag 1 "sunset" on images 1-3, tag 2 "Beach" on 3 and 4, tag 3 without
// images and with marks in its name, tag 4 "beach house" on 5.
constexpr char kTagsPage[] =
    "insert into _tags (id, name, url_name, lastmodified) values"
    " (1, 'sunset', 'sunset', 0), (2, 'Beach', 'Beach', 0),"
    " (3, 'empty %d {$id}', 'empty', 0), (4, 'beach house', 'beach house', 0);"
    "insert into _image_tag (image_id, tag_id) values (1, 1), (2, 1), (3, 1), (3, 2), (4, 2),"
    " (5, 4);";

// The list items of the page, each as "name(count)".
std::vector<std::string> listed_tags(const std::string& html) {
  std::vector<std::string> tags;
  const std::string open = "<span class=\"tag-name\">";
  for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
    at += open.size();
    const size_t close = html.find("</span>", at);
    const size_t end = html.find("</label>", close);
    tags.push_back(html.substr(at, close - at) + html.substr(close + 7, end - close - 7));
  }
  return tags;
}

class TagsPageTest : public AdminRowsTest {
 protected:
  void SetUp() override {
    AdminRowsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(open_gallery_with(kTagsPage));
  }

  std::string post_tags(const std::string& query, const std::string& body) {
    LoadedLibrary::Reply reply = post("/admin.html?page=tags" + query, body);
    EXPECT_EQ(reply.type, "text/html");
    return reply.body;
  }
};

TEST_F(TagsPageTest, ListsEveryTagByNameWithItsCountAndTip) {
  const std::string html = admin_page("?page=tags");
  EXPECT_EQ(html.find("{$tag"), std::string::npos);
  EXPECT_EQ(listed_tags(html), (std::vector<std::string>{"Beach(2)", "beach house(1)",
                                                         "empty %d &#123;$id}(0)", "sunset(3)"}));
  // Tags with images link to their listing and batch; the empty one not.
  EXPECT_NE(html.find("./index.html?tags=2\""), std::string::npos);
  EXPECT_NE(html.find("filter=tag&amp;tag=1\""), std::string::npos);
  EXPECT_EQ(html.find("./index.html?tags=3\""), std::string::npos);
  EXPECT_NE(html.find("id=\"searchTags\""), std::string::npos);
  EXPECT_NE(html.find("data-page=\"tags\""), std::string::npos);
  EXPECT_NE(html.find("id=\"menubar\""), std::string::npos);
}

TEST_F(TagsPageTest, AddingATagSaysWhetherItWasNew) {
  struct Case {
    const char* body;
    const char* message;  // "" for no message box
    const char* listed;   // a tag the list then holds, or ""
  };
  const Case cases[] = {
      {"add_tag=Night+%26+day&add=1", "Tag \"Night &amp; day\" was added", "Night &amp; day(0)"},
      {"add_tag=SUNSET&add=1", "Tag \"SUNSET\" already exists", ""},
      {"add_tag=%20%20&add=1", "", ""},
      {"add_tag=a%22b%2Fc&add=1", "Tag \"abc\" was added", "abc(0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string html = post_tags("", c.body);
    const size_t box = html.find("id=\"tagInfos\" class=\"messages\">");
    ASSERT_NE(box, std::string::npos);
    const std::string after = html.substr(box, 300);
    if (*c.message == '\0') {
      EXPECT_EQ(after.find("<li>"), std::string::npos) << after;
    } else {
      EXPECT_NE(after.find(c.message), std::string::npos) << after;
    }
    if (*c.listed != '\0') {
      const std::vector<std::string> tags = listed_tags(html);
      EXPECT_NE(std::find(tags.begin(), tags.end(), c.listed), tags.end());
    }
  }
  EXPECT_EQ(listed_tags(admin_page("?page=tags")).size(), 6u);
}

TEST_F(TagsPageTest, RenameSkipsNamesThatAreTakenEmptyOrUnchanged) {
  // 1 -> "Beach" (taken, same case): skipped; 2 -> "beach" (other case):
  // renamed; 4 -> "beach" again: only the first row gets it.
  const std::string html =
      post_tags("&mode=edit",
                "edit_list=1%2C2%2C4&tag_name-1=Beach&tag_name-2=beach&tag_name-4=beach"
                "&edit_submit=1");
  EXPECT_EQ(listed_tags(html), (std::vector<std::string>{"beach(2)", "beach house(1)",
                                                         "empty %d &#123;$id}(0)", "sunset(3)"}));
  // Empty, stripped-away and unchanged names leave the tags alone.
  const std::string again =
      post_tags("&mode=edit", "edit_list=1%2C4&tag_name-1=%2F%2A&tag_name-4=beach+house");
  EXPECT_EQ(listed_tags(again), listed_tags(html));
}

TEST_F(TagsPageTest, DuplicateCopiesTheImageLinks) {
  const std::string html =
      post_tags("&mode=duplicate", "edit_list=1&tag_name-1=dusk&edit_submit=1");
  EXPECT_EQ(listed_tags(html), (std::vector<std::string>{"Beach(2)", "beach house(1)", "dusk(3)",
                                                         "empty %d &#123;$id}(0)", "sunset(3)"}));
}

TEST_F(TagsPageTest, MergeMovesTheLinksToAnExistingDestinationOnly) {
  // A destination that names no tag changes nothing.
  std::string html = post_tags("&mode=merge", "destination_tag=99&merge_list=1%2C2");
  EXPECT_EQ(listed_tags(html).size(), 4u);
  html = post_tags("&mode=merge", "destination_tag=x&merge_list=1%2C2");
  EXPECT_EQ(listed_tags(html).size(), 4u);

  html = post_tags("&mode=merge", "destination_tag=1&merge_list=1%2C2&merge_submit=1");
  EXPECT_EQ(listed_tags(html),
            (std::vector<std::string>{"beach house(1)", "empty %d &#123;$id}(0)", "sunset(4)"}));
}

TEST_F(TagsPageTest, DeleteRemovesTheTickedTagsAndAddsNothing) {
  const std::string html =
      post_tags("", "tags=4&tags=3&selectAction=delete&confirm_deletion=1&submit=1&add_tag=x");
  EXPECT_EQ(listed_tags(html), (std::vector<std::string>{"Beach(2)", "sunset(3)"}));
}

TEST_F(TagsPageTest, ChosenActionsShowTheirFormsOfTheTickedTags) {
  std::string html = post_tags("", "tags=1&tags=2&selectAction=merge&merge=1");
  EXPECT_NE(html.find("id=\"tagMergeForm\""), std::string::npos);
  EXPECT_NE(html.find("name=\"merge_list\" value=\"1,2\""), std::string::npos);
  // The first by name is the destination offered.
  EXPECT_NE(html.find("value=\"2\" checked=\"checked\"> Beach"), std::string::npos) << html;
  EXPECT_NE(html.find("value=\"1\" > sunset"), std::string::npos);

  html = post_tags("", "tags=3&selectAction=edit&edit=1");
  EXPECT_NE(html.find("name=\"tag_name-3\" value=\"empty %d &#123;$id}\""), std::string::npos);
  html = post_tags("", "selectAction=edit&edit=1");
  EXPECT_NE(html.find("id=\"tagEditForm\""), std::string::npos);
  EXPECT_EQ(html.find("name=\"tag_name-"), std::string::npos);
  html = post_tags("", "tags=1%3Cb%3E&selectAction=duplicate");
  EXPECT_NE(html.find("name=\"edit_list\" value=\"\""), std::string::npos);
}

}  // namespace
}  // namespace gallery_test
