/*
 * Fills a loaded library copy with the shared test media and asks that copy for pages. SetUp
 * stores the result in `media`, and the lookups turn an item, album or tag key into the id its row
 * got, so a test can name a picture without knowing its number. Requests go through the library's
 * own get and post with the public gallery's address put in front.
 */
#include "support/media_library.h"

#include <algorithm>

#include "support/listing_library.h"
#include "support/test_media_fixture.h"

namespace gallery_test {

void MediaLibraryTest::SetUp() {
  ASSERT_TRUE(lib.loaded()) << lib.error();
  std::string error;
  ASSERT_EQ(fill_loaded_library(lib, &media, &error), 0) << error;
}

LoadedLibrary::Reply MediaLibraryTest::get(const std::string& path_and_query) const {
  return lib.get(std::string(kPublicUrl) + path_and_query);
}

LoadedLibrary::Reply MediaLibraryTest::post(const std::string& path_and_query,
                                            const std::string& body) const {
  return lib.post(std::string(kPublicUrl) + path_and_query, body);
}

std::string MediaLibraryTest::page(const std::string& path_and_query, const char* type) const {
  const LoadedLibrary::Reply reply = get(path_and_query);
  EXPECT_EQ(reply.result, 0) << path_and_query;
  EXPECT_EQ(reply.type, type) << path_and_query;
  return reply.body;
}

// ADD_FAILURE marks the test as failed but lets it run on, unlike an ASSERT, so a value still has
// to be returned for an unknown key.
int MediaLibraryTest::id_of(const std::string& item_key) const {
  const MediaItem* item = media.item(item_key);
  if (item == nullptr) ADD_FAILURE() << "no media item " << item_key;
  return item == nullptr ? 0 : static_cast<int>(item->id);
}

int MediaLibraryTest::album_id(const std::string& album_key) const {
  const MediaAlbum* album = media.album(album_key);
  if (album == nullptr) ADD_FAILURE() << "no album " << album_key;
  return album == nullptr ? 0 : static_cast<int>(album->id);
}

int MediaLibraryTest::tag_id(const std::string& tag_key) const {
  const MediaTag* tag = media.tag(tag_key);
  if (tag == nullptr) ADD_FAILURE() << "no tag " << tag_key;
  return tag == nullptr ? 0 : static_cast<int>(tag->id);
}

// An unknown key still adds its 0, so the result is as long as the list of keys.
std::vector<int> MediaLibraryTest::ids_of(const std::vector<std::string>& item_keys) const {
  std::vector<int> ids;
  for (const std::string& key : item_keys) ids.push_back(id_of(key));
  return sorted(ids);
}

std::vector<int> sorted(std::vector<int> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace gallery_test
