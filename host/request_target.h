// The gallery's URLs may carry a second "?" in the query (for example
// "index.html?act=addto&src=./local_file?/path"), which cpp-httplib 0.11
// refuses while it parses the request line. The host therefore escapes the
// query of each request line before the parser sees it and restores the
// exact target before any handler reads it.
#pragma once

#include <string>
#include <string_view>

namespace gallery::host {

// In the query of a request target (after the first "?"), "%" becomes "%25"
// and "?" becomes "%3F". The path part is left alone.
std::string escape_target_query(std::string_view target);

// The inverse of escape_target_query: in the query, "%25" and "%3F" become
// "%" and "?" again; every other byte stays.
std::string restore_target_query(std::string_view target);

// Applies escape_target_query to the target of an HTTP request line
// ("METHOD SP target SP version", without the line end); a line of another
// shape is returned unchanged.
std::string escape_request_line(std::string_view line);

}  // namespace gallery::host
