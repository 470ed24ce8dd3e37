// The add-to dialog of the local-file viewer ("index.html?act=addto&src="
// followed by the local-file URL of the file shown): a preview of the file,
// its name and the album chooser. The file's path stays in the index
// session, where the import of "/lgc_addto.html?category=N" takes it from.
#pragma once

#include <string>

#include "base/page_request.h"

namespace gallery {

// Stores the path of the query's source (the text after its first "?",
// decoded once) in the index session's `addto_path` and replies the dialog
// page ("text/html"). Returns 0.
int render_addto_dialog(PageRequest request, PageReply* reply);

}  // namespace gallery
