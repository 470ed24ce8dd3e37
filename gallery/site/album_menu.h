// The albums drop-down of the menubar (index page and search page): one item
// per top-level album with its counts, nested hidden sub-menus for the tree
// below it, the shown album highlighted and a closing line with the number
// of photos in albums. Also the "new" badge that album and image tiles share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/category_tree.h"
#include "storage/records.h"

namespace gallery {

// The drop-down HTML for `albums` (the cached album list, counts filled by
// sum_category_tree), with the top-level album whose id is exactly
// `current_album_id` highlighted and `images_in_albums` in the closing line.
// Album names are escaped and the snippets' translation marks resolved: the
// menu is finished, and goes into a page after the page's own fills and
// translation (index_frame.h), which never see an album name.
std::string render_album_menu(std::string current_album_id, int images_in_albums,
                              const std::vector<CategoryRecord>& albums);

// The same, written into *out; returns out.
std::string* render_album_menu(std::string* out, std::string current_album_id, int images_in_albums,
                               const std::vector<CategoryRecord>& albums);

// The menu rendered once and kept: a page asks for it with the shown album,
// and gets what render_album_menu gives for the same albums, count and
// album, byte for byte. It is kept with everything the rendering reads: the
// albums' ids, names, paths, counts and newest posting times (compared on
// each ask, so that whatever the album cache holds after a write, a
// re-read or a gallery switch, the menu follows it), the count of images in
// albums, the language and the snippets loaded, and the span of clock times
// over which no "new" badge comes or goes. A change of a few albums that
// keeps the tree makes only the items showing them anew; any other change
// renders it anew; the shown album only moves its "selected" mark.
// Threads: only requests that hold the request mutex (base/request_lock.h)
// use it.
class AlbumCountTexts;

class AlbumMenuCache {
 public:
  AlbumMenuCache();
  ~AlbumMenuCache();

  // What the menu shows of one album.
  struct Album {
    std::string id;
    std::string name;
    std::string uppercats;
    int32_t image_count = 0;
    int32_t subalbum_image_count = 0;
    int32_t subalbum_count = 0;
    int64_t date_available = 0;
  };
  // The item of one top-level album as last rendered, with what it shows:
  // the albums in the order its rendering visits them (itself first) and
  // their places in the album list, the number right below each, and
  // whether its badge shows.
  struct Item {
    std::vector<Album> albums;
    std::vector<size_t> places;
    std::vector<size_t> nested;
    bool badge = false;
    std::string html;
  };

  // render_album_menu(current_album_id, images_in_albums, albums), written
  // into *out; returns out.
  std::string* menu(const std::string& current_album_id, int images_in_albums,
                    const std::vector<CategoryRecord>& albums, std::string* out);

  // Brings the kept menu up to the albums and count given, when they keep
  // the ids and paths of the albums it shows, place by place, and only a
  // few albums changed: the items that show them are made anew, the
  // others kept as they are. Returns whether the kept menu is now the one
  // they give (the same albums and count, language, snippets and badges);
  // else nothing changed.
  bool follow(int images_in_albums, const std::vector<CategoryRecord>& albums);
  // Makes the kept menu the one `images_in_albums` and `albums` give:
  // follow(), else a render.
  void bring_up_to(int images_in_albums, const std::vector<CategoryRecord>& albums);
  // The kept menu with `current_album_id` selected, written into *out
  // (what menu() gives after follow() was true); returns out.
  std::string* kept_menu(const std::string& current_album_id, std::string* out) const;

  // Forgets the menu: the next ask renders it.
  void clear();
  // Whether a menu is kept.
  bool rendered() const { return rendered_; }
  // How many times the menu was rendered.
  uint64_t renders() const { return renders_; }

 private:
  void render(int images_in_albums, const std::vector<CategoryRecord>& shown, int64_t now);
  // The menu from the frame and the items, in the order of tops_.
  void assemble();

  bool rendered_ = false;
  std::string menu_;   // no album selected
  std::string frame_;  // the menu without its items, which go in at items_at_
  size_t items_at_ = std::string::npos;
  std::vector<std::pair<std::string, size_t>> tops_;  // top-level album id, offset of its "<li >"
  std::vector<Album> albums_;
  std::unordered_map<std::string, Item> items_;  // by top-level album id
  int images_in_albums_ = 0;
  std::string language_;
  size_t snippet_count_ = 0;
  int64_t valid_from_ = 0;  // the clock span the badges hold for
  int64_t valid_until_ = 0;
  uint64_t renders_ = 0;
  // The index of the albums' children, kept while the albums keep their
  // ids and paths, place by place (a write of counts or names leaves the
  // tree as it was).
  std::unique_ptr<CategoryChildIndex> index_;
  std::unique_ptr<AlbumCountTexts> texts_;  // those of the items kept
};

// The process-wide menu of the shown gallery.
AlbumMenuCache& album_menu_cache();

// The menu of the gallery state's album cache (read first when stale) and
// its count of images in albums, with `current_album_id` selected, written
// into *out; *no_albums tells whether the gallery has no album. Returns out.
std::string* shown_album_menu(const std::string& current_album_id, std::string* out,
                              bool* no_albums);

// Brings the kept menu up to the gallery state's album cache, when both are
// there (nothing is read). A request that wrote calls it before it answers,
// so that the pages after a write find the menu made.
void follow_albums_written();

// The translated snippet imglastpng ("posted during the last 7 days") when
// `posted` is not negative and the current time is earlier than `posted` +
// 604800 seconds; else "".
std::string recent_badge(int64_t posted);

}  // namespace gallery
