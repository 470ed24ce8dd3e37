// The records that describe a listing of images and the small value records
// of the administration pages, with their initialisers.
//
// An IndexQuery is what a listing URL asks for; a SearchCriteria is the state
// of the advanced-search form. Both are plain records of 24 strings handed
// by value between the pages and the SQL builders of the image store. The
// parser only ever stores normalised values in the fields that reach SQL
// (ids, id lists, tags, coordinates, paging numbers, sort code), so a field
// is either empty or well formed; flag fields are only tested for being set.
#pragma once

#include <cstdint>
#include <string>

#include "base/page_request.h"

namespace gallery {

// The largest value that start=, page= and image_order= may carry; a larger
// one counts as absent. Far above any real position or page number, and
// small enough that every reader can hold it in an int.
inline constexpr int64_t kMaxListingNumber = 1000000000;

// The parsed parameters of a listing URL. A field counts as set when it is
// not empty; an IndexQuery whose fields are all empty is the start listing.
struct IndexQuery {
  std::string category;      // 0  album id (one decimal id)
  std::string ids;           // 1  image ids; the URL parser leaves it empty
  std::string page;          // 2  page number; "0" when absent
  std::string favorites;     // 3  set: the user's favorites
  std::string most_visited;  // 4  set: the most visited images
  std::string recent_pics;   // 5  set: the latest import
  std::string no_tag;        // 6  set: the images without a tag
  std::string gps;           // 7  set: the list of GPS places
  std::string longitude;     // 8  a GPS place (finite decimal degrees)
  std::string latitude;      // 9  a GPS place (finite decimal degrees)
  std::string list;          // 10 image ids, or "1" for a random set
  std::string posted_list;   // 11 set: calendar by posting date
  std::string created_list;  // 12 set: calendar by creation date
  std::string posted_start;  // 13 first second of the posted range
  std::string posted_end;    // 14 first second after the posted range
  std::string recent_cats;   // 15 set: the recently changed albums
  std::string tags;          // 16 tag ids, or "all" for the tag index
  std::string q;             // 17 quick search, form-decoded text
  std::string search;        // 18 "q": the advanced-search results
  std::string start;         // 19 position of the first image shown
  std::string image_order;   // 20 sort code
  std::string body;          // 21 the POSTed form, unparsed
  std::string query;         // 22 the whole query string, without "?"
  std::string home;          // 23 set: the start page

  bool operator==(const IndexQuery&) const = default;
};

// The advanced-search form. Default construction leaves every field empty
// (the gallery state's record before anything is loaded); SearchCriteria_init
// gives the form's defaults.
struct SearchCriteria {
  std::string posted;             // 0  "1" once the form has been posted
  std::string search_allwords;    // 1  words, form-decoded; escaped where shown
  std::string mode;               // 2  "AND" or "OR" over the words
  std::string search_in_name;     // 3  "1": search image names
  std::string search_in_comment;  // 4  "1": search comments
  std::string search_in_file;     // 5  "1": search file names
  std::string search_in_tags;     // 6  "1": search tag names
  std::string authors;            // 7  author names, as join_author_names writes them
  std::string tags;               // 8  tag ids joined with ","
  std::string tag_mode;           // 9  "AND" or "OR" over the tags
  std::string date_type;          // 10 which date the ranges use
  std::string createdate_min;     // 11 creation-date range chosen
  std::string createdate_max;     // 12
  std::string postdate_min;       // 13 posting-date range chosen
  std::string postdate_max;       // 14
  std::string createdate_min0;    // 15 creation-date range offered
  std::string createdate_max0;    // 16
  std::string postdate_min0;      // 17 posting-date range offered
  std::string postdate_max0;      // 18
  std::string cat;                // 19 album ids joined with ","
  std::string cat_all;            // 20 those albums with their sub-albums
  std::string subcats;            // 21 "1": include sub-albums
  std::string page;               // 22 page parameter of the search request
  std::string active;             // 23 "1" when the criteria narrow the search

  bool operator==(const SearchCriteria&) const = default;
};

// The batch manager's filter: 26 strings, read by position in this order. A
// field ending in "_use" switches its filter on when it holds "on".
struct BatchFilter {
  std::string filter_prefilter;             // 0
  std::string filter_category_use;          // 1
  std::string filter_category;              // 2  album ids
  std::string filter_category_recursive;    // 3
  std::string filter_tags_use;              // 4
  std::string filter_tags;                  // 5  tag ids, maybe framed by "~"
  std::string tag_mode;                     // 6
  std::string filter_dimension_use;         // 7
  std::string filter_dimension_min_width;   // 8
  std::string filter_dimension_max_width;   // 9
  std::string filter_dimension_min_height;  // 10
  std::string filter_dimension_max_height;  // 11
  std::string filter_dimension_min_ratio;   // 12
  std::string filter_dimension_max_ratio;   // 13
  std::string filter_search_use;            // 14
  std::string q;                            // 15 search words
  std::string filter_filesize_use;          // 16
  std::string filter_filesize_min;          // 17 megabytes
  std::string filter_filesize_max;          // 18 megabytes
  std::string filter_createdate_use;        // 19
  std::string filter_createdate_min;        // 20 year-month-day
  std::string filter_createdate_max;        // 21
  std::string id_list;                      // 22 image ids
  std::string filter_postdate_use;          // 23
  std::string filter_postdate_min;          // 24 year-month-day
  std::string filter_postdate_max;          // 25
};

// One photo as the administration's properties box edits it.
struct PhotoEditRecord {
  std::string id;
  std::string name;
  std::string author;
  int64_t date_creation = 0;          // Unix time
  std::string album_ids;              // comma list
  std::string represented_album_ids;  // comma list
  std::string tag_ids;                // comma list
  std::string comment;
  std::string coi;
  std::string path;
  std::string file;
  std::string hit;
  int64_t date_available = 0;  // Unix time
  std::string filesize;        // tenths of a megabyte
  std::string width;
  std::string height;
  std::string ext;
  std::string rotation;
  std::string representative_ext;
  int32_t duration = 0;  // seconds
  std::string added_by;
};

// Four texts passed between the administration pages and the image store:
// a file queued for import (album id, "", file path, "") or a manual rank
// (image id, album id, unused, rank).
struct ImportEntry {
  std::string first;
  std::string second;
  std::string third;
  std::string fourth;
};

// Fills *out from the request's query string and body. Values are read raw
// (not URL-decoded) except q; a value that is not of its field's form
// counts as absent:
//  - category: one decimal id; ids: always empty;
//  - list: decimal ids joined with "," (an element that is not one is
//    dropped, "1" is the random set); tags: the same, or exactly "all";
//  - longitude, latitude: a finite decimal number, written back in its
//    shortest form;
//  - page, start, image_order: a decimal integer from 0 to
//    kMaxListingNumber, written back without leading zeros; page is "0"
//    when absent.
// The posted range comes from "posted=" through set_posted_range. Returns 0.
int parse_index_query(PageRequest request, IndexQuery* out);

// Whether the query lists a calendar view (a posted or created date list).
bool is_calendar_view(const IndexQuery& query);

// Sets posted_start and posted_end of *out from a date text: its parts,
// split at "-" with empty parts dropped, are year, month and day (further
// parts are ignored). A missing year is the current local year, a missing
// month January, a missing day the 1st; out-of-range months and days roll
// over as calendar arithmetic does (2020-2-31 is 2020-3-2). The range starts
// at 00:00 UTC of that date and lasts a year for one part, a day for three
// parts, and the days of the given month otherwise. Both are decimal Unix
// times, negative before 1970. Nothing changes for an empty text, a year
// outside 1..9999, or a month or day above 9999. Returns 0.
int set_posted_range(std::string posted, IndexQuery* out);

// Days of the month (1-12) of the Gregorian year; 31 for any other month.
int days_in_month(int year, int month);

// The initialisers of the records above.
IndexQuery IndexQuery_init();          // all 24 strings empty
SearchCriteria SearchCriteria_init();  // the search form's defaults
BatchFilter BatchFilter_init();        // all 26 strings empty
// Empties an existing record: every string empty, every number 0.
PhotoEditRecord* PhotoEditRecord_clear(PhotoEditRecord* record);

}  // namespace gallery
