// GalleryDb: the data-access object for everything in a gallery database but
// the image rows: albums, tags, the caddie, favorites, settings, user
// languages, accounts, page-view history and statistics, and the history of
// the local-file viewer.
//
// It holds a copy of the connection's handle and never opens or closes it.
// Conventions of every method:
// - The result is the engine's result code of the method's statements:
//   SQLITE_OK, or the code of the first failure, which is logged as
//   "<method>\t<engine text>". A null handle gives SQLITE_MISUSE (logged).
// - Ids arrive as texts and are parsed into integers first. A single id
//   that is not a decimal integer gives SQLITE_MISMATCH and runs nothing; in
//   an id list such an element is dropped, and an empty list selects nothing.
// - Out-lists are appended to, and only when the whole query succeeded.
// - A method that changes several rows runs them in one transaction, rolled
//   back on any failure.
#pragma once

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "storage/id_list.h"
#include "storage/records.h"

namespace gallery {

// Threads: only requests that hold the request mutex (base/request_lock.h) call it.
class GalleryDb {
 public:
  GalleryDb() = default;
  GalleryDb(const GalleryDb&) = delete;
  GalleryDb& operator=(const GalleryDb&) = delete;

  void set_handle(sqlite3* db) { db_ = db; }
  sqlite3* handle() const { return db_; }

  // ---- albums ----

  // Inserts the album under record.id_uppercat ("0": top level), sets its
  // path, and moves every album one rank down (the new one gets rank 1).
  [[nodiscard]] int add_category(const CategoryRecord& record, int* new_id);
  // Albums in rank order with their own image count and the posting time of
  // their newest image; "" selects every album.
  int get_categories(const std::string& ids, std::vector<CategoryRecord>* list);
  // Every album as get_categories("") gives it (or only those of `ids`),
  // without what it counts (image_count and date_available stay 0): no
  // link is read.
  int get_category_rows(std::vector<CategoryRecord>* list, const IdList* ids = nullptr);
  // Albums for automatic ordering: "date_creation DESC", "date_creation ASC",
  // "date_available DESC", "date_available ASC" (albums with images only),
  // "name ASC", "name DESC", "a.uppercats". Any other text: SQLITE_MISMATCH.
  int get_order_categories(const std::string& order, std::vector<CategoryRecord>* list);
  // Gives the listed albums the ranks 1, 2, 3 ... in list order.
  [[nodiscard]] int set_order_categories(const std::vector<std::string>& ids);
  // Deletes one album and its image links after applying the path rewrites
  // (id, uppercats) of the records. The caddie, favorite and tag rows of the
  // images that are in this album only go with it; with mode
  // "delete_orphans" those images too, else they stay, in no album.
  // Sub-albums are the caller's.
  [[nodiscard]] int del_category(const std::string& mode, const std::string& album_id,
                                 const std::vector<CategoryRecord>& rewrites);
  // Sets the path of each album id, in key order, and its parent from it
  // (the id before its own; its own id at the top level).
  [[nodiscard]] int move_categories(const std::map<std::string, std::string>& paths);
  // Sets name and comment of the album record.id (album_id is not used).
  [[nodiscard]] int update_categories(const std::string& album_id, const CategoryRecord& record);
  // Makes the image the album's cover, linking it to the album if needed.
  [[nodiscard]] int update_categories_representative(const std::string& album_id,
                                                     const std::string& image_id);
  // Stores the album's own image order; "default" stores NULL.
  [[nodiscard]] int update_categories_image_order(const std::string& album_id,
                                                  const std::string& order);
  // *out = the albums that received images on the latest posting day, "4,2".
  int get_recent_cats(std::string* out);

  // ---- tags ----

  // SQLITE_ROW with *id set when a tag of that name exists (any case);
  // else the insert's code, with *id the new tag's id.
  [[nodiscard]] int add_tag(const TagRecord& record, int* id);
  // "edit": renames each tag record.id to record.name. "duplicate": links
  // every image of tag record.id also to the tag named record.name, made
  // when missing. Other modes do nothing.
  [[nodiscard]] int update_tags(const std::string& mode, const std::vector<TagRecord>& tags);
  // Deletes the tags and their image links.
  [[nodiscard]] int delete_tags(const std::string& ids);
  // Moves every image of the listed tags to the target and deletes the
  // listed tags but the target.
  [[nodiscard]] int merge_tags(const std::string& target, const std::string& ids);
  // Tags by name with their image counts; "" selects every tag.
  int get_tags(const std::string& ids, std::vector<TagRecord>* tags);

  // ---- caddie and favorites (always of one user) ----

  [[nodiscard]] int add_caddie(const std::string& user, const std::string& ids);
  [[nodiscard]] int clear_caddie(const std::string& user);
  // The user's caddie rows (user, image id), only those of image_id unless
  // it is "".
  int get_caddies(const std::string& user, const std::string& image_id,
                  std::vector<StringPair>* pairs);
  // Mode "add" adds the images to the user's favorites; any other mode
  // removes them from the user's favorites.
  [[nodiscard]] int add_favorites(const std::string& mode, const std::string& user,
                                  const std::string& ids);
  // The user's favorites (user, image id).
  int get_favorites(const std::string& user, std::vector<StringPair>* pairs);

  // ---- settings, user languages, languages ----

  // Updates the settings that exist and inserts the others.
  [[nodiscard]] int add_configs(const std::vector<ConfigEntry>& entries);
  // The stored settings among the names, in no particular order.
  int get_configs(const std::vector<std::string>& names, std::vector<ConfigEntry>* entries);
  // Stores the user's language choice (inserted or updated).
  [[nodiscard]] int add_user_info(const UserInfoRecord& record);
  // Fills *out from the user's row ("": the first row of the table); with
  // no row *out is left as it was.
  int get_user_info(const std::string& user, UserInfoRecord* out);
  // Languages by name; with a Windows language id ("0x0409") only those
  // that carry it, with it in lcid.
  int get_Language(const std::string& lcid, std::vector<LanguageRecord>* languages);

  // ---- accounts ----

  // Inserts the account; password, token and enckey are stored as given.
  [[nodiscard]] int add_users(const UserRecord& record);
  // Changes one thing of the account record.username: the password when
  // given, else the mail address when given, else the token ("0" clears it).
  [[nodiscard]] int updte_users(const UserRecord& record);
  int get_users(std::vector<UserRecord>* list);

  // ---- page views and statistics ----

  [[nodiscard]] int add_history(const HistoryRecord& record);
  // Page views per year (year ""), per month of a year, per day of a month
  // or per hour of a day (day given), counted in local time.
  int get_summary(const std::string& year, const std::string& month, const std::string& day,
                  std::vector<SummaryRecord>* lines);
  int get_dashboard(DashboardCounts* counts);

  // ---- local-file viewer history ----

  // Remembers a visit of record.folder/record.file at record.vist; sets
  // *existed to 1 when the file was seen before (never to 0).
  [[nodiscard]] int add_log_viewer(const LogViewerRecord& record, int* existed);
  // The 18 most recently visited files, newest first.
  int get_log_viewer(std::vector<LogViewerRecord>* list);
  // The distinct folders among the 20 most recently visited files.
  int get_log_folder(std::vector<std::string>* list);
  // Forgets every visit (the viewer's "clear history").
  [[nodiscard]] int del_log_viewer();

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace gallery
