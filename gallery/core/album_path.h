// The full name of an album, read from its uppercats over an album list the
// caller already holds: the index page's recent-album tiles and the
// administration pages name albums this way.
#pragma once

#include <string>
#include <vector>

#include "storage/records.h"

namespace gallery {

// Sets *out to the names of the albums of `albums` whose ids the comma list
// `uppercats` names, in its order, joined with "/" ("Travel/Italy/Rome").
// Each id is trimmed of blanks; every album with that id adds its name, and
// an id that names none adds nothing. Returns 0.
int uppercats_to_path(std::string uppercats, const std::vector<CategoryRecord>& albums,
                      std::string* out);

}  // namespace gallery
