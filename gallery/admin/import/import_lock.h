// The media actions' lock: serialises an import's duplicate check and insert
// with the other media actions that must not overlap them (a rotation read).
#pragma once

#include <mutex>

namespace gallery {

std::recursive_mutex& import_lock();

}  // namespace gallery
