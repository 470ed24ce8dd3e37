// Validators of the files the host serves, so that a browser revisiting a
// page asks "changed?" instead of fetching each file again: an entity tag and
// a modification date, and the check of the conditional headers
// (If-None-Match, If-Modified-Since) that a revisit sends with them.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace gallery::host {

struct FileValidators {
  std::string entity_tag;     // ETag: the size and the modification time, to the nanosecond
  std::string last_modified;  // Last-Modified: an HTTP date
  int64_t modified = 0;       // the modification time, in whole seconds
};

FileValidators validators_of(const struct stat& st);

// "Sun, 06 Nov 1994 08:49:37 GMT" for a Unix time.
std::string http_date(int64_t seconds);

// Reads an HTTP date of that form (the one browsers send back). False for
// anything else.
bool parse_http_date(std::string_view text, int64_t* seconds);

// The conditional headers of a request; nullptr where a header is absent.
struct Conditions {
  const std::string* if_none_match = nullptr;
  const std::string* if_modified_since = nullptr;
};

// True when a GET with `conditions` is answered 304 for a file with
// `validators`: If-None-Match lists its tag (weak comparison) or is "*";
// without If-None-Match, If-Modified-Since is a valid date not before the
// file's modification.
bool is_unchanged(const Conditions& conditions, const FileValidators& validators);

}  // namespace gallery::host
