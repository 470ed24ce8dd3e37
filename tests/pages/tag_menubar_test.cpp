#include "pages/tag_menubar.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/root_folder.h"
#include "support/shown_gallery_fixture.h"
#include "support/temp_folder.h"

namespace gallery_test {
namespace {

class TagMenubarTest : public ShownGalleryFixture {
 protected:
  // The items of the result menubar made now, anew.
  std::string result_items() {
    state.result_tags_html.clear();
    std::string bar;
    gallery::tag_menubar_for_results(&bar);
    const size_t begin = bar.find("<li>");
    const size_t end = bar.rfind("</li>");
    return begin == std::string::npos ? "" : bar.substr(begin, end + 5 - begin);
  }
  // Tags 2 "beta" and 7 "eta", image 10 with the tag links `links`, the
  // tag cache read and `list` the listing.
  void beta_and_eta(const std::string& links, const char* list) {
    exec("INSERT INTO _tags (id, name, url_name) VALUES (2, 'beta', 'b'), (7, 'eta', 'e')");
    exec(
        "INSERT INTO _images (id, file, path, name, date_available) VALUES (10, 'f.jpg', "
        "'/_upload/f.jpg', 'n', 0)");
    exec("INSERT INTO _image_tag (image_id, tag_id) VALUES " + links);
    state.cached_tags();
    state.result_query.list = list;
  }
  // A change of the tag cache, and the result menubar's items after it.
  struct Step {
    const char* what;
    std::function<void(std::vector<gallery::TagRecord>*)> change;
    std::string items;
  };
  void run_steps(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      step.change(&state.tags);
      state.note_tags_rewritten();
      EXPECT_EQ(result_items(), step.items) << step.what;
    }
  }
  static std::string item(const char* id, const char* name, int nb) {
    return std::string("<li><a href=\"./index.html?tags=") + id + "\" title=\"" + name + " " +
           std::to_string(nb) + "\">" + name + "</a></li>";
  }
};

TEST_F(TagMenubarTest, TagMenubarSkipsEmptyAndUncachedTags) {
  exec("INSERT INTO _tags (id, name, url_name) VALUES (1, 'a<b', 'a'), (2, 'unused', 'u')");
  exec(
      "INSERT INTO _images (id, file, path, name, date_available) VALUES (10, 'f.jpg', "
      "'/_upload/f.jpg', 'n', 0)");
  exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (10, 1)");
  std::string bar;
  // The tag cache is empty: the results menubar does not fill it, nor
  // reads the links that nothing in it could show.
  state.result_query.list = "10";
  int link_reads = 0;
  sqlite3_trace_v2(
      handle_, SQLITE_TRACE_STMT,
      [](unsigned, void* counter, void*, void* sql) {
        if (strstr(static_cast<const char*>(sql), "_image_tag") != nullptr)
          ++*static_cast<int*>(counter);
        return 0;
      },
      &link_reads);
  gallery::tag_menubar_for_results(&bar);
  sqlite3_trace_v2(handle_, 0, nullptr, nullptr);
  EXPECT_EQ(bar, "");
  EXPECT_EQ(link_reads, 0);
  gallery::tag_menubar_all(&bar);
  EXPECT_NE(bar.find("tags=1"), std::string::npos) << bar;
  EXPECT_NE(bar.find("a&lt;b"), std::string::npos) << bar;  // stored text, escaped
  EXPECT_EQ(bar.find("unused"), std::string::npos) << bar;  // no images
}

// A listing without images names every tag that has an image, in the order
// of the tag ids (as the links give them), whatever order the tag cache
// holds them in.
TEST_F(TagMenubarTest, AnEmptyResultShowsEveryLinkedTagInIdOrder) {
  exec(
      "INSERT INTO _tags (id, name, url_name) VALUES (7, 'alpha', 'a'), (3, 'beta', 'b'),"
      " (12, 'gamma', 'g'), (5, 'unused', 'u')");
  exec(
      "INSERT INTO _images (id, file, path, name, date_available) VALUES (10, 'f.jpg', "
      "'/_upload/f.jpg', 'n', 0), (11, 'g.jpg', '/_upload/g.jpg', 'm', 0)");
  exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (10, 12), (11, 7), (10, 3)");
  state.cached_tags();
  state.result_query.list = "99";  // no such image
  ASSERT_TRUE(state.current_image_ids().empty());
  std::string bar;
  gallery::tag_menubar_for_results(&bar);
  const size_t three = bar.find("tags=3\"");
  const size_t seven = bar.find("tags=7\"");
  const size_t twelve = bar.find("tags=12\"");
  ASSERT_NE(three, std::string::npos) << bar;
  ASSERT_NE(seven, std::string::npos) << bar;
  ASSERT_NE(twelve, std::string::npos) << bar;
  EXPECT_LT(three, seven);
  EXPECT_LT(seven, twelve);
  EXPECT_EQ(bar.find("unused"), std::string::npos) << bar;
}

// The items are kept, the menu around them is made in the language of each
// request: a change of language after the items were kept shows.
TEST_F(TagMenubarTest, KeptItemsGetTheMenuOfEachLanguage) {
  TempFolder folder{"tag-menu-"};
  std::filesystem::create_directories(folder.path() + "/template/locales");
  std::ofstream(folder.path() + "/template/locales/tt.properties", std::ios::binary)
      << "$lang['Tags'] = 'Stichworte';\n";
  gallery::platform::set_folders_for_tests(folder.path(), folder.path() + "/user");
  exec("INSERT INTO _tags (id, name, url_name) VALUES (1, 'harbour', 'h')");
  exec(
      "INSERT INTO _images (id, file, path, name, date_available) VALUES (10, 'f.jpg', "
      "'/_upload/f.jpg', 'n', 0)");
  exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (10, 1)");
  state.result_query.list = "10";
  const std::string items =
      "<li><a href=\"./index.html?tags=1\" title=\"harbour 1\">harbour</a></li>";
  auto menu = [&](const std::string& title) {
    return "<dl id=\"menuTags\">\r\n  <dt>" + title +
           "</dt>\r\n  <dd>\r\n    <ul class=\"menu-tags\">" + items + "</ul>\r\n  </dd>\r\n</dl>";
  };
  for (const char* language : {"none", "tt", "none"}) {
    gallery::language_store().set_language(language);
    const std::string title = std::string(language) == "tt" ? "Stichworte" : "Tags";
    std::string all;
    gallery::tag_menubar_all(&all);
    EXPECT_EQ(all, menu(title)) << language;
    std::string results;
    gallery::tag_menubar_for_results(&results);
    EXPECT_EQ(results, menu(title)) << language;
  }
  gallery::language_store().set_language("none");
  gallery::platform::set_folders_for_tests("", "");
}

// The kept items follow the tag cache, whatever changes in it between two
// menubars: names, counts, places, and ids shown at two places.
TEST_F(TagMenubarTest, KeptItemsFollowTheTagCache) {
  beta_and_eta("(10, 2)", "10");
  using gallery::TagRecord;
  run_steps({
      {"as read", [](std::vector<TagRecord>*) {}, item("2", "beta", 1)},
      {"renamed", [](std::vector<TagRecord>* t) { (*t)[0].name = "gamma"; }, item("2", "gamma", 1)},
      {"counted anew", [](std::vector<TagRecord>* t) { (*t)[0].nb = 4; }, item("2", "gamma", 4)},
      {"moved by a tag before it",
       [](std::vector<TagRecord>* t) {
         t->insert(t->begin(), TagRecord{"7", "eta", "e", 0, 1});
       },
       item("2", "gamma", 4)},
      {"places swapped", [](std::vector<TagRecord>* t) { std::swap((*t)[0], (*t)[1]); },
       item("2", "gamma", 4)},
      {"swapped back", [](std::vector<TagRecord>* t) { std::swap((*t)[0], (*t)[1]); },
       item("2", "gamma", 4)},
      {"at two places",
       [](std::vector<TagRecord>* t) {
         t->push_back(TagRecord{"2", "delta", "d", 0, 3});
       },
       item("2", "gamma", 4) + item("2", "delta", 3)},
      {"the first without images", [](std::vector<TagRecord>* t) { (*t)[1].nb = 0; },
       item("2", "delta", 3)},
      {"an id of the same number, written otherwise",
       [](std::vector<TagRecord>* t) { t->back().id = "02"; }, ""},
  });
}

// A tag that comes moves the kept items behind it up one place: a listed
// tag counted anew afterwards is found at its new place.
TEST_F(TagMenubarTest, KeptItemsMoveUpBehindATagThatCame) {
  beta_and_eta("(10, 7)", "10");
  using gallery::TagRecord;
  const auto eta = [](std::vector<TagRecord>* t) {
    return std::find_if(t->begin(), t->end(), [](const TagRecord& r) { return r.id == "7"; });
  };
  run_steps({
      {"as read", [](std::vector<TagRecord>*) {}, item("7", "eta", 1)},
      {"a tag came first",
       [](std::vector<TagRecord>* t) {
         t->insert(t->begin(), TagRecord{"5", "alpha", "a", 0, 2});
       },
       item("7", "eta", 1)},
      {"counted anew", [&](std::vector<TagRecord>* t) { eta(t)->nb = 4; }, item("7", "eta", 4)},
      {"a tag came just before it",
       [&](std::vector<TagRecord>* t) {
         t->insert(eta(t), TagRecord{"6", "delta", "d", 0, 3});
       },
       item("7", "eta", 4)},
      {"counted anew again", [&](std::vector<TagRecord>* t) { eta(t)->nb = 5; },
       item("7", "eta", 5)},
      {"a tag came last",
       [](std::vector<TagRecord>* t) {
         t->push_back(TagRecord{"9", "zeta", "z", 0, 1});
       },
       item("7", "eta", 5)},
      {"renamed", [&](std::vector<TagRecord>* t) { eta(t)->name = "eta2"; }, item("7", "eta2", 5)},
  });
}

// The menubar of an empty listing, every linked tag in id order, follows
// the tag cache likewise.
TEST_F(TagMenubarTest, AnEmptyResultFollowsTheTagCache) {
  beta_and_eta("(10, 2), (10, 7)", "99");  // no such image
  using gallery::TagRecord;
  run_steps({
      {"as read", [](std::vector<TagRecord>*) {}, item("2", "beta", 1) + item("7", "eta", 1)},
      {"renamed", [](std::vector<TagRecord>* t) { (*t)[1].name = "zeta"; },
       item("2", "beta", 1) + item("7", "zeta", 1)},
      {"without images", [](std::vector<TagRecord>* t) { (*t)[0].nb = 0; }, item("7", "zeta", 1)},
      {"a tag came",
       [](std::vector<TagRecord>* t) {
         t->push_back(TagRecord{"5", "mid", "m", 0, 2});
       },
       item("5", "mid", 2) + item("7", "zeta", 1)},
      {"counted anew", [](std::vector<TagRecord>* t) { (*t)[0].nb = 3; },
       item("2", "beta", 3) + item("5", "mid", 2) + item("7", "zeta", 1)},
  });
}

}  // namespace
}  // namespace gallery_test
