// The gallery's URLs may carry a second "?" in the query (for example
// "index.html?act=addto&src=./local_file?/path"), which cpp-httplib 0.11
// refuses while it parses the request line. The parser therefore gets a copy
// of the target with those marks masked, of the same length, and the handlers
// get the exact target back (see loopback_server.h). Likewise cpp-httplib
// percent-decodes every header value but Location, so the parser gets each
// "%" of a value written as "%25" and hands the value on as it came.
#pragma once

#include <string>
#include <string_view>

namespace gallery::host {

// The target with every "?" after the first replaced by "&". The path part
// and the length stay as they are.
std::string parser_target(std::string_view target);

// The header line (without its CR LF) with every "%" of its value written as
// "%25", so that the parser's decoding gives the value back as it came.
std::string parser_header(std::string_view line);

}  // namespace gallery::host
