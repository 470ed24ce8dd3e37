// Row records of the gallery databases: plain values that the data-access
// objects hand to the rest of the system. They are copied, kept in lists and
// never shared by pointer. Every number starts at zero, so a reader that
// misses a field leaves a defined value behind.
#pragma once

#include <cstdint>
#include <string>

namespace gallery {

// One album (`_categories` row) as the album queries return it, with the
// image counts the album cache adds.
struct CategoryRecord {
  std::string id;
  std::string name;
  std::string id_uppercat;
  std::string comment;
  std::string dir;
  std::string rank;
  int32_t status = 0;
  std::string site_id;
  std::string visible;
  std::string representative_picture_id;
  std::string uppercats;
  std::string commentable;
  std::string global_rank;
  std::string image_order;
  std::string permalink;
  int64_t lastmodified = 0;
  int32_t image_count = 0;           // images linked to the album itself
  int32_t subalbum_image_count = 0;  // own images of every album below it
  int32_t subalbum_count = 0;        // albums below it at any depth
  int64_t date_available = 0;        // posting time of its newest image
};

// One tag with the number of images linked to it.
struct TagRecord {
  std::string id;
  std::string name;
  std::string url_name;
  int64_t lastmodified = 0;
  int32_t nb = 0;
};

// One setting (`_config` row).
struct ConfigEntry {
  std::string param;
  std::string value;
};

// Two texts: a caddie or favorites row (user name, image id), a snippet
// (id, template text), or an album id with a file key.
struct StringPair {
  std::string first;
  std::string second;
};

// One private-gallery account (`_users` row).
struct UserRecord {
  std::string id;
  std::string username;
  std::string password;  // salted hash, opaque to the storage
  std::string mail_address;
  std::string enckey;
  std::string token;  // salted hash of a pending one-time password, or ""
};

// One `_user_infos` row: a user's language choice.
struct UserInfoRecord {
  std::string user_id;
  std::string language;
  int64_t lastmodified = 0;
};

// One `_languages` row with its Windows language id ("" when not joined).
struct LanguageRecord {
  std::string id;
  std::string name;
  std::string version;
  std::string up;
  std::string lcid;
};

// One page view to record in `_history`.
struct HistoryRecord {
  int64_t date = 0;
  std::string user_id;
  std::string section;
  std::string category_id;
  std::string tag_ids;
  std::string image_id;
};

// One line of the page-view statistics; the texts are empty where the line
// covers a longer period.
struct SummaryRecord {
  std::string year;
  std::string month;
  std::string day;
  std::string hour;
  int32_t nb_pages = 0;
};

// One file opened in the local-file viewer (`_log_viewer` row).
struct LogViewerRecord {
  std::string id;
  std::string folder;
  std::string file;
  int64_t vist = 0;       // time of the last visit
  int64_t vist_date = 0;  // 00:00 UTC of the local date of that visit
};

// The figures of the administration home page.
struct DashboardCounts {
  int32_t nb_images = 0;
  int32_t nb_albums = 0;
  int32_t nb_tags = 0;
  int32_t nb_reserved = 0;  // always 0
  int32_t nb_history = 0;
  int32_t nb_tag_links = 0;
  int64_t date_available = 0;  // posting time of the image with the smallest id
};

// One image (`_images` row) as every image query returns it.
struct ImageRecord {
  std::string id;
  std::string file;
  int64_t date_available = 0;
  int64_t date_creation = 0;
  std::string name;
  std::string comment;
  std::string author;
  int32_t hit = 0;
  int32_t filesize = 0;  // tenths of a megabyte
  int32_t width = 0;
  int32_t height = 0;
  std::string coi;
  std::string representative_ext;
  int64_t date_metadata_update = 0;  // posting day
  double rating_score = 0;
  std::string path;
  std::string storage_category_id;
  int32_t level = 0;
  std::string md5sum;
  std::string added_by;
  int32_t rotation = 0;
  float latitude = 0;
  float longitude = 0;
  int64_t lastmodified = 0;
  std::string ext;
  int32_t duration = 0;
  int64_t date_creation_day = 0;  // creation day
  float ratio = 0;
};

// One link between an image and a tag, with the tag's name.
struct ImageTagRow {
  std::string image_id;  // "" in the menubar rows
  std::string tag_id;
  std::string tag_name;
};

// One day of a listing's calendar.
struct CalendarDayRow {
  std::string first_image_id;  // smallest image id of the day
  int64_t day = 0;             // the stored day stamp
  int32_t count = 0;
};

// One weekday of a listing's calendar.
struct CalendarWeekdayRow {
  std::string first_image_id;
  int32_t weekday = 0;  // 0 Sunday to 6 Saturday
  int32_t count = 0;
};

// One GPS cell of a whole degree by a whole degree.
struct GpsPoint {
  std::string image_id;  // the cell's representative image
  std::string cell_key;  // "<longitude>, <latitude>" in whole degrees
  double longitude = 0;  // the cell's lower corner
  double latitude = 0;
  int32_t count = 0;
};

// The initialisers of the records above, by the names the pages use: each
// record with every string empty and every number 0.
inline CategoryRecord CategoryRecord_init() { return CategoryRecord{}; }
inline ImageRecord ImageRecord_init() { return ImageRecord{}; }
inline UserRecord UserRecord_init() { return UserRecord{}; }
inline DashboardCounts DashboardCounts_init() { return DashboardCounts{}; }

}  // namespace gallery
