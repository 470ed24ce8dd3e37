// Helpers that several administration handlers share. The album's full name
// (uppercats_to_path) lives with the album tree in core/, where the index
// page's tiles use it too.
#pragma once

#include "core/album_path.h"
