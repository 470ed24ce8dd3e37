// Whether the album ids that a form posts name albums of the gallery shown.
// Checked against the cached album list before anything is linked to them,
// so that no row ever names an album that no tree shows.
#pragma once

#include <string_view>

namespace gallery {

// One id: decimal digits that name an existing album.
bool names_album(std::string_view id_text);

// Every element of a comma list names an existing album; empty elements are
// passed over, so "" and "," are true.
bool names_albums(std::string_view comma_ids);

}  // namespace gallery
