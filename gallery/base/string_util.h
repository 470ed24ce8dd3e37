// The text, URL and number helpers that page handlers use to read request
// parameters, fill templates and print numbers.
//
// Helpers that change a text take it by pointer, change it in place and also
// return a copy of the result, so callers can use whichever is convenient.
// Helpers that write into an out-parameter also return a copy of what they
// wrote. Positions are byte offsets; "not found" is -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gallery {

// ---- query strings and URL decoding ----

// Finds the parameter `key` (which includes its "=", e.g. "act=") in `query`,
// starting at `start` (0 for the first search) in the text "&" + query.
// Sets *value to the parameter's raw value: the text after the key up to the
// next "=", cut at the last "&" before that "=". Returns the offset of the
// value in "&" + query, or -1 with *value empty when the key is absent.
// Values are not URL-decoded.
int get_query_param(std::string_view key, std::string* value, std::string_view query, int start);

// The raw value of the first parameter `key` (with its "=") in `query`, as
// get_query_param finds it from the start; "" when the key is absent.
std::string query_value(std::string_view key, std::string_view query);

// Every value of a repeated parameter (at most 100), joined with ",", with
// trailing commas removed.
std::string collect_query_values(std::string_view key, std::string* out, std::string_view query);

// Decodes a form value in place: "+" becomes a blank, "%" and two hex digits
// become that byte, a malformed escape is kept as it stands. A value that
// holds a NUL byte, plain or as "%00", is refused whole: it decodes to the
// empty text, so that no value is ever read as its part before the NUL.
// With html != 0 the decoded text is then passed through html_escape in
// place. Returns the decoded text before escaping.
std::string url_decode_form(std::string* text, int html);

// url_decode_form without the "+" rule and without escaping.
std::string url_decode(std::string* text);

// Splits a request URL: *query is everything after the first "?"; of the rest,
// everything up to and including the first "//" is dropped; then *host is the
// text before the first "/" and *path the text from it. When no "/" is left,
// *path is the whole rest and *host is left unchanged.
void split_request_url(std::string_view url, std::string* host, std::string* path,
                       std::string* query);

// ---- replacing, trimming, splitting ----

// Replace the first (or every, left to right, never inside an inserted `to`)
// occurrence of `from` in *text. Nothing changes when `from` is empty or
// equals `to`.
std::string replace_first(std::string_view from, std::string_view to, std::string* text);
std::string replace_all(std::string_view from, std::string_view to, std::string* text);
std::wstring replace_first_wide(std::wstring_view from, std::wstring_view to, std::wstring* text);
// Replace the extension `from` (dot included, exact case) that ends the file
// name of *path by `to`; a path whose file name does not end with it, or
// whose `from` lies in a folder name, is left as it is.
std::string replace_file_extension(std::string_view from, std::string_view to, std::string* path);

// Remove every character of `set` from both ends, the start or the end.
std::string trim_chars(std::string_view set, std::string* text);
std::string trim_left_chars(std::string_view set, std::string* text);
std::string trim_right_chars(std::string_view set, std::string* text);

// Byte-wise lower case of "A" to "Z"; other bytes are unchanged.
std::string to_lower(std::string* text);

// Whether `a` and `b` are equal when "A" to "Z" are read as "a" to "z"; other
// bytes must match exactly (header names and tokens are ASCII).
bool equal_ignoring_case(std::string_view a, std::string_view b);

// Splits `text` at every character of `delimiters` into *out (which is
// emptied first). An empty field is skipped when `drop_empty` is set, else
// `filler` stands in its place. An empty text or delimiter set gives no field.
void split_string(std::string_view delimiters, bool drop_empty, std::string_view filler,
                  std::vector<std::string>* out, std::string_view text);

// Reads `hex` two characters at a time; a pair of lower-case hex digits
// becomes its byte, any other pair becomes 0. Stops at the last complete pair
// or when `capacity` bytes are written. Returns 0.
int hex_to_bytes(unsigned char* out, size_t capacity, std::string_view hex);

// ---- HTML and script escaping ----

// "&", "<" and ">" become entities; quotes are left alone. This is the
// escaping of decoded form values; data inserted into pages goes through the
// context helpers below.
std::string html_escape(std::string* text);

// Data inserted as HTML text: & < > " ' become entities, and "{" becomes
// "&#123;" so that data can never form a placeholder or translation mark.
std::string escape_html_text(std::string_view text);

// Data inserted into a quoted attribute value (either quote style).
std::string escape_html_attribute(std::string_view text);

// Data inserted as one component of a URL: every byte except the unreserved
// characters A-Z a-z 0-9 - . _ ~ becomes %XX.
std::string escape_url_component(std::string_view text);

// Data inserted into a JavaScript string literal (quoted either way) inside
// a script element or an event attribute: backslash becomes "\\"; quotes,
// < > &, "{", control characters and U+2028/U+2029 become \uXXXX.
std::string escape_js_string(std::string_view text);

// ---- numbers and dates ----

// printf-formats `value` (widened to double) with a caller's format such as
// "%.2f" into at most 99 characters, always with "." as decimal point.
std::string format_number(std::string* out, const char* format, float value);
std::string int_to_string(std::string* out, int value);
std::string int64_to_string(std::string* out, int64_t value);

// "%Y-%m-%d" of the UTC date of `t` (negative before 1970); "" when `t` is
// before the year 1, more than 630720000 seconds (20 years) in the future,
// or cannot be converted.
std::string format_ymd(int64_t t, std::string* out);

// ---- root folder ----

// The root folder of the run tree (the parent of the host program's folder),
// without a trailing "/".
std::wstring root_folder_wide(std::wstring* out);
std::string root_folder_ansi(std::string* out);

}  // namespace gallery
