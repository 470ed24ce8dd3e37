// The calendar of the index page through the library's exports: a loaded
// library whose public gallery holds the shared test media plus one photo
// taken in 1965, opened in a chosen time zone and locale, and the reading
// of the month grid's day cells.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/database_creation_keyed.h"
#include "storage/image_db.h"
#include "support/listing_library.h"
#include "support/loaded_library.h"
#include "support/scoped_env.h"
#include "support/test_media.h"
#include "support/text_search.h"

namespace gallery_test {

// 1965-03-10 12:00:00 UTC: a creation day before 1970.
inline constexpr int64_t k1965Photo = -151848000;

// One day of a month grid.
struct DayCell {
  int day = 0;
  bool full = false;
  int count = 0;     // from the image's title, "N photos"
  std::string link;  // the day's listing, "&amp;" decoded
};

inline std::string decode_amp(std::string text) {
  for (size_t at = text.find("&amp;"); at != std::string::npos; at = text.find("&amp;", at + 1))
    text.replace(at, 5, "&");
  return text;
}

// The day cells of a grid, in order.
inline std::vector<DayCell> day_cells(const std::string& html) {
  static const std::regex cell(
      R"re(<td class="calDayCellEmpty">(\d+)</td>|<td class="calDayCellFull"><div class="calBackDate">(\d+)</div>.*?href="([^"]*)".*?title="(\d+) photos?")re");
  std::vector<DayCell> cells;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), cell); it != std::sregex_iterator();
       ++it) {
    DayCell c;
    if ((*it)[1].matched) {
      c.day = std::stoi((*it)[1]);
    } else {
      c.full = true;
      c.day = std::stoi((*it)[2]);
      c.link = decode_amp((*it)[3]);
      c.count = std::stoi((*it)[4]);
    }
    cells.push_back(c);
  }
  return cells;
}

class CalendarPageTest : public ::testing::Test {
 protected:
  // Fills the library's run tree with the test media and the 1965 photo
  // while the process runs in `zone` (the days are local dates), then
  // starts the library as the host does.
  void open(const char* zone, const char* locale = "de_DE.UTF-8") {
    tz_.set(zone);
    locale_.set(locale);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    const std::string root = lib.root();
    gallery::platform::set_folders_for_tests(root, root + "/home/moorview");
    std::error_code ec;
    std::filesystem::copy(TEST_SOURCE_DIR "/../template", root + "/template",
                          std::filesystem::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    std::string error;
    ASSERT_EQ(write_test_gallery(root, "public", &media_, &error), 0) << error;
    add_photo(k1965Photo, "old_times.jpg");
    gallery::platform::set_folders_for_tests("", "");
    lib.get("c.html?act=init");
    ASSERT_EQ(lib.select_gallery("public"), 0);
  }

  // Adds one photo to the album "family", created at `created`.
  void add_photo(int64_t created, const std::string& file) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(gallery::open_keyed_database(gallery::install_database_path(lib.root(), "public"),
                                           SQLITE_OPEN_READWRITE, &handle),
              SQLITE_OK);
    gallery::ImageDb images;
    images.set_handle(handle);
    gallery::ImageRecord record;
    record.file = file;
    record.name = file.substr(0, file.find('.'));
    record.path = "/_upload/Photos-extra/" + file;
    record.ext = "jpg";
    record.date_creation = created;
    record.date_available = media_.import_time;
    record.lastmodified = media_.import_time;
    record.width = 160;
    record.height = 120;
    record.ratio = 1.33f;
    record.rotation = 1;
    int id = 0;
    const MediaAlbum* family = media_.album("family");
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(images.add_image(std::to_string(family->id), record, &id), SQLITE_OK);
    images.set_handle(nullptr);
    sqlite3_close(handle);
  }

  LoadedLibrary::Reply get(const std::string& path_and_query) const {
    return lib.get(std::string(kPublicUrl) + path_and_query);
  }
  std::string page(const std::string& path_and_query) const {
    LoadedLibrary::Reply reply = get(path_and_query);
    EXPECT_EQ(reply.result, 0) << path_and_query;
    EXPECT_EQ(reply.type, "text/html") << path_and_query;
    EXPECT_EQ(reply.body.find("{$"), std::string::npos) << path_and_query;
    return reply.body;
  }
  // The month grid that the frame shows after the calendar page of `query`.
  std::string grid_after(const std::string& query) {
    page("/index.html?" + query);
    return page("/index.html?act=cal");
  }
  // Every full cell's count equals the number of images its listing shows.
  void expect_counts_match_listings(const std::vector<DayCell>& cells) {
    for (const DayCell& c : cells) {
      if (!c.full) continue;
      ASSERT_EQ(c.link.rfind("./index.html?", 0), 0u) << c.link;
      const std::string listing = page(c.link.substr(1));
      EXPECT_EQ(static_cast<int>(picture_ids(listing).size()), c.count) << c.link;
    }
  }

  ScopedEnv tz_{"TZ"};
  ScopedEnv locale_{"LC_ALL"};
  LoadedLibrary lib;
  TestGallery media_;
};

}  // namespace gallery_test
