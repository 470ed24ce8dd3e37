// The request every page handler receives (a copy of its own) and the reply
// it fills in for the host.
#pragma once

#include <string>

namespace gallery {

struct PageRequest {
  std::string path;        // path part of the URL, from its first "/"
  std::string query;       // text after the first "?", without it
  std::string caller_tag;  // second argument of a GET
  std::string body;        // form-encoded body of a POST
  std::wstring file_path;  // local file path of a POST (code points)
  std::string host;        // host part of the URL
};

struct PageReply {
  std::string body;
  std::string extra;         // a second text; never returned to the host
  std::string content_type;  // empty becomes "application/x-javascript"
};

// The content type of a page reply.
inline constexpr char kHtmlType[] = "text/html";
// The content type of a plain-text reply to a page's script.
inline constexpr char kPlainTextType[] = "text/plain; charset=utf-8";

using PageHandler = void (*)(PageRequest request, PageReply* reply);

}  // namespace gallery
