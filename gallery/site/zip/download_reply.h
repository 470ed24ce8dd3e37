// "/action.html": tells the host which file to offer as a download. The reply
// names the file in its body and gives the download's name after
// "filename:" in its content type; the host sends the file. Only three kinds
// of file are ever named: the shown gallery's archive (by its token), stored
// media inside the gallery's data tree, and local media files.
#pragma once

#include "base/page_request.h"

namespace gallery {

// download=1&id=N: body gallery name + the image's stored path, type
// "filename:" + its file column; "filename:" alone (empty body) when the id
// is not decimal, has no row, or its stored file is not a regular file inside
// data/<gallery>.
// download=2&path=P: P is all the text after the first "path=", decoded as a
// local path; body the decoded path, type "filename:" + its last component,
// when it is a local media file; otherwise an empty reply.
// download=zip&zip=T: body "./zip?" + T, type "filename:output.zip", when T
// is the shown gallery's archive token; otherwise an empty reply.
// Any other download= value: an empty reply.
void download_reply(PageRequest request, PageReply* reply);

}  // namespace gallery
