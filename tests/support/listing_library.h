// A loaded library copy (see loaded_library.h) whose public gallery holds a
// small listing gallery written straight into its keyed database: albums
// "Travel" > "Italy" > "Rome" and an empty top album "Home", 250 images in
// "Travel" and 10 in "Rome", a sound and a video file, favorites of the
// account user and of another user. Ids and orders are fixed (see
// listing_library.cpp), so tests compute their expectations from them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loaded_library.h"

namespace gallery_test {

inline constexpr char kPublicUrl[] = "http://public.localhost:47800";
inline constexpr char kPrivateUrl[] = "http://private.localhost:47800";

// Ids of the listing gallery.
inline constexpr int kTravelAlbum = 1;
inline constexpr int kItalyAlbum = 2;
inline constexpr int kRomeAlbum = 3;
inline constexpr int kTravelImages = 250;  // ids 1 to 250, newest first in id order
inline constexpr int kRomeFirst = 251;     // ids 251 to 260
inline constexpr int kSoundImage = 8;      // "mp3", 95 seconds
inline constexpr int kVideoImage = 9;      // "mp4", 3725 seconds
inline constexpr int kSearchImage = 7;     // named "R&D notes"

// The favorites written for the account user and for another one.
inline std::vector<int> own_favorites() { return {3, 5, 255}; }
inline std::vector<int> other_favorites() { return {5, 6}; }

class ListingLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Writes the gallery into the library's run tree; false (with a test
  // failure) when that fails. `filled` false leaves both databases empty.
  bool make_gallery(bool filled);

  // SQL that make_gallery runs on the filled gallery before the library
  // opens it ("" runs nothing).
  std::string extra_rows;

  LoadedLibrary::Reply get(const std::string& path_and_query) const {
    return lib.get(std::string(kPublicUrl) + path_and_query);
  }
  LoadedLibrary::Reply post(const std::string& path_and_query, const std::string& body) const {
    return lib.post(std::string(kPublicUrl) + path_and_query, body);
  }

  // The account user of the public gallery (the user whose favorites and
  // caddie the pages use).
  static std::string account_user();
  LoadedLibrary lib;
};

// The ids of the images a page links to the picture page, in order, each
// once ("./picture.html?...&id=N", the "&" maybe written "&amp;").
std::vector<int> picture_ids(const std::string& html);

// The ids first, first + 1, ... first + count - 1 (or counting down when
// step is -1).
std::vector<int> id_range(int first, int count, int step = 1);

// The value of the attribute `name` of the element with id `element_id`; ""
// when there is none.
std::string attribute_of(const std::string& html, const std::string& element_id,
                         const std::string& name);

// The position in the sort box (0 Default, 1 file name A to Z, ...) of the
// entry the page marks; -1 when it marks none, -2 when it has no sort box.
int marked_sort_entry(const std::string& html);

// The filled listing gallery, for tests that read its index and thumbnail
// pages.
class FilledListingTest : public ListingLibraryTest {
 protected:
  void SetUp() override {
    ListingLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(make_gallery(true));
  }

  // GET of an index or thumbnail page that must answer HTML.
  std::string page(const std::string& path_and_query) const {
    LoadedLibrary::Reply reply = get(path_and_query);
    EXPECT_EQ(reply.result, 0) << path_and_query;
    EXPECT_EQ(reply.type, "text/html") << path_and_query;
    return reply.body;
  }
  int max_page(const std::string& html) const {
    const std::string value = attribute_of(html, "thumbnailscript", "data-max-page");
    return value.empty() ? -1 : std::stoi(value);
  }
};

}  // namespace gallery_test
