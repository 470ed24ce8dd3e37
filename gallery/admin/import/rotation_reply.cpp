#include "admin/import/rotation_reply.h"

#include <string>

#include "base/utf8_codec.h"
#include "media/outside_media.h"
#include "pages/local_media_file.h"

namespace gallery {

void rotation_reply(PageRequest request, PageReply* reply) {
  std::string raw = request.query;
  size_t question = raw.find('?');
  if (question != std::string::npos && question > 0) raw = raw.substr(question + 1);
  std::wstring path = utf8_to_wide(decode_local_path(raw));
  // No lock held: the worker runs with the request mutex let go of.
  const int orientation = read_file_orientation(path);
  switch (orientation) {
    case 6: reply->body = "90"; break;
    case 8: reply->body = "-90"; break;
    case 3: reply->body = "180"; break;
    default: reply->body = "0"; break;
  }
  reply->content_type = "text/html";
}

}  // namespace gallery
