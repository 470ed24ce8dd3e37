// The administration GET router, its frame and its small replies, through
// the library's exports on the listing gallery.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/admin_library.h"
#include "support/reply_fields.h"

namespace gallery_test {
namespace {

// The text of the element whose id is `id` up to its first "<".
std::string text_of(const std::string& html, const std::string& id) {
  const size_t at = html.find("id=\"" + id + "\"");
  if (at == std::string::npos) return "<none>";
  const size_t open = html.find('>', at) + 1;
  return html.substr(open, html.find('<', open) - open);
}

std::string current_year() {
  const time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900);
}

// The menu item that carries the highlight, by its link; "" for none.
std::string highlighted_link(const std::string& html) {
  const size_t at = html.find("class=\"meun-selected\"");
  if (at == std::string::npos) return "";
  if (html.find("class=\"meun-selected\"", at + 1) != std::string::npos) return "<twice>";
  const size_t href = html.find("href=\"", at) + 6;
  return html.substr(href, html.find('"', href) - href);
}

void expect_complete(const std::string& html) {
  EXPECT_EQ(html.find("{$"), std::string::npos);
  EXPECT_EQ(html.find("|@translate}"), std::string::npos);
  EXPECT_EQ(html.find("g='"), std::string::npos);
}

using AdminPagesTest = AdminLibraryTest;

TEST_F(AdminPagesTest, DashboardShowsTheGalleryCountsInItsFrame) {
  const std::string html = admin_page("");
  expect_complete(html);
  EXPECT_NE(html.find("<title>Orvandel |"), std::string::npos);
  EXPECT_EQ(text_of(html, "statPhotos"), "");  // the number is the first child
  EXPECT_NE(html.find("<span class=\"number\">260</span><span class=\"caption\">Photos"),
            std::string::npos);
  EXPECT_NE(html.find("<span class=\"number\">4</span><span class=\"caption\">Albums"),
            std::string::npos);
  EXPECT_NE(html.find("title=\"0 associations\""), std::string::npos);
  EXPECT_NE(html.find("./admin.html?page=stats&year=" + current_year() + "\""), std::string::npos);
  // The storage box is filled by the page's script.
  EXPECT_NE(html.find("data-src=\"./admin.html?page=storage\""), std::string::npos);
  // The first photo: image 1, posted 2020-09-13 less an hour.
  const int64_t first = 1600000000 - 3600 + 60;
  const int64_t years = (time(nullptr) - first) / 86400 / 365;
  EXPECT_NE(html.find("<span class=\"number\">" + std::to_string(years) + " years</span>"),
            std::string::npos);
  EXPECT_NE(html.find("first photo added on "), std::string::npos);
  // The frame: head bar with the account user and no log-out in the
  // public gallery, the dashboard entry highlighted.
  EXPECT_EQ(text_of(html, "adminUser"), account_user());
  EXPECT_EQ(html.find("./a.html"), std::string::npos);
  EXPECT_EQ(highlighted_link(html), "./admin.html");
  EXPECT_NE(html.find("data-readonly=\"0\""), std::string::npos);
  EXPECT_EQ(text_of(html, "readonlyErrors"), "");
  EXPECT_EQ(html.find("<li>Attempt to write a readonly database"), std::string::npos);
}

TEST_F(AdminPagesTest, AnyOtherPageValueGivesTheDashboard) {
  const std::string home = admin_page("");
  EXPECT_EQ(admin_page("?page="), home);
  // Values compared exactly: the dashboard, with no entry highlighted.
  const std::string other = admin_page("?page=home");
  EXPECT_NE(other.find("<span class=\"number\">260</span>"), std::string::npos);
  EXPECT_EQ(highlighted_link(other), "");
  EXPECT_EQ(admin_page("?page=STORAGE"), other);
  EXPECT_EQ(admin_page("?page=nothing&x=1"), other);
}

using AdminRowsPagesTest = AdminRowsTest;

TEST_F(AdminRowsPagesTest, DashboardCountsTagsLinksAndPageViews) {
  open_gallery_with(
      "insert into _tags (id, name, url_name) values (1, 'sea', 'sea'), (2, 'sky', 'sky');"
      "insert into _image_tag (image_id, tag_id) values (1, 1), (2, 1), (3, 2);"
      "insert into _history (date, user_id) values (1700000000, 'a'), (1700000100, 'b');");
  const std::string html = admin_page("");
  EXPECT_NE(html.find("<span class=\"number\">2</span><span class=\"caption\" "
                      "title=\"3 associations\">Tags"),
            std::string::npos);
  EXPECT_NE(html.find("<span class=\"number\">2</span><span class=\"caption\">Pages seen"),
            std::string::npos);
}

TEST_F(AdminPagesTest, FrameWithoutCaddieAndOrphansHasNeitherEntry) {
  const std::string html = admin_page("");
  EXPECT_EQ(html.find("id=\"caddieCount\""), std::string::npos);
  EXPECT_EQ(html.find("id=\"orphanCount\""), std::string::npos);
}

TEST_F(AdminRowsPagesTest, FrameCountsTheCurrentUsersCaddieAndTheOrphans) {
  open_gallery_with("insert into _caddie (user_id, element_id) values ('" + account_user() +
                    "', 1), ('" + account_user() +
                    "', 2), ('someone else', 3), ('someone else', 4), ('someone else', 5);"
                    "delete from _image_category where image_id in (11, 12, 13);");
  const std::string html = admin_page("?page=cat_list");
  EXPECT_EQ(text_of(html, "caddieCount"), "2");
  EXPECT_EQ(text_of(html, "orphanCount"), "3");
}

TEST_F(AdminPagesTest, StorageSizeCountsEveryFileOfTheDataFolder) {
  // The databases alone are far below a hundredth of a gigabyte.
  EXPECT_EQ(get("/admin.html?page=storage").body, "0.00GB");
  // Sparse files: 1 GiB and 5 GiB. Sizes beyond 32 bits count in full.
  namespace fs = std::filesystem;
  const fs::path data = fs::path(lib.root()) / "data" / "public" / "_upload" / "big";
  fs::create_directories(data);
  for (const auto& [name, size] :
       {std::pair{"one.mp4", uint64_t{1} << 30}, std::pair{"five.mp4", uint64_t{5} << 30}}) {
    {
      std::FILE* f = std::fopen((data / name).c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
    fs::resize_file(data / name, size);
  }
  const LoadedLibrary::Reply reply = get("/admin.html?page=storage");
  EXPECT_EQ(reply.type, "text/html");
  EXPECT_EQ(reply.body, "6.00GB");
}

TEST_F(AdminPagesTest, RankPagesOfTheImageOrderEditor) {
  // Album 1 holds images 1 to 250 ranked by id.
  struct Case {
    const char* query;
    int first_id;  // 0: no items
    int count;
    int first_rank;
  };
  const Case cases[] = {
      {"cat_id=1&idx=0", 1, 20, 20},
      {"cat_id=1&idx=2", 41, 20, 420},
      {"cat_id=1&idx=12", 241, 10, 2420},
      {"cat_id=1&idx=13", 0, 0, 0},
      {"cat_id=1&idx=abc", 1, 20, 20},
      {"cat_id=1&idx=-1", 1, 20, 20},
      {"cat_id=1", 1, 20, 20},
      {"cat_id=3&idx=0", 251, 10, 20},
      {"cat_id=99&idx=0", 0, 0, 0},
      {"cat_id=1x&idx=0", 0, 0, 0},
      {"idx=0", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const LoadedLibrary::Reply reply = get(std::string("/admin.html?page=rank&") + c.query);
    EXPECT_EQ(reply.type, "text/html");
    const auto items = rank_items(reply.body);
    ASSERT_EQ(static_cast<int>(items.size()), c.count);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(items[static_cast<size_t>(i)].first, c.first_id + i);
      EXPECT_EQ(items[static_cast<size_t>(i)].second, c.first_rank + 10 * i);
    }
    if (c.count == 0) {
      EXPECT_EQ(reply.body, "");
    }
  }
  // Each item shows the image's small thumbnail with its name.
  const std::string item = get("/admin.html?page=rank&cat_id=1&idx=0").body;
  EXPECT_NE(item.find("alt=\"photo 1\" title=\"photo 1\""), std::string::npos);
  EXPECT_NE(item.find("IMG_0001.jpg_2.jpg"), std::string::npos) << item.substr(0, 300);
}

TEST_F(AdminPagesTest, BoxIsThePlayerOfSoundAndVideoOnly) {
  const LoadedLibrary::Reply video = get("/admin.html?page=box&id=9");
  EXPECT_EQ(video.type, "text/html");
  EXPECT_NE(video.body.find("<video"), std::string::npos) << video.body;
  EXPECT_EQ(get("/admin.html?page=box&id=1").body, "");
  EXPECT_EQ(get("/admin.html?page=box&id=x").body, "");
}

}  // namespace
}  // namespace gallery_test

namespace gallery_test {
namespace {

// The web service answers the same album look-up once; showing the batch
// manager forgets it.
TEST_F(AdminPagesTest, BatchManagerForgetsTheLastAlbumLookUp) {
  auto look_up = [&] {
    return lib.post(std::string(kPublicUrl) + "/ws.php?method=categories.associated", "photos=1,2")
        .body;
  };
  EXPECT_NE(look_up().find("\"stat\": \"ok\""), std::string::npos);
  EXPECT_NE(look_up().find("\"stat\": \"error\""), std::string::npos);
  get("/admin.html?page=batch_manager");
  EXPECT_NE(look_up().find("\"stat\": \"ok\""), std::string::npos);
}

}  // namespace
}  // namespace gallery_test
