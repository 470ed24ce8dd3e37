// The note a clean exit leaves in a gallery's scratch folder: when this
// process ended, every file of the gallery's media trees was named by a
// row of its database, as that database file then was. The next start
// takes it (removes it durably before anything of that run writes) and,
// when the database is still the same file, unchanged, skips the walk of
// the media trees (core/start_sweep.h). A run killed, or one that may have
// left unnamed files (platform/left_for_sweep.h), writes none, so its next
// start walks. The note vouches only for what this program did: a file put
// in the trees by hand while no host ran is not looked for.
#pragma once

#include <string>

namespace gallery {

// <gallery_folder>/temp/media-in-step.
std::string clean_exit_marker_path(const std::string& gallery_folder);

// What a note records of the database file at `database_path`: its
// device, inode, size and change times, so that a file replaced, restored
// from a copy or written since is another version. "" when it cannot be
// read, or when a write-ahead log beside it holds frames (writes the file
// does not show yet).
std::string database_file_version(const std::string& database_path);

// Removes the note of `gallery_folder` and flushes its folder; true when it
// was there, whole, written for the database at `database_path` as that
// file is now, and its removal reached the disk: the walk may be skipped.
bool take_clean_exit_marker(const std::string& gallery_folder, const std::string& database_path);

// Writes the note for the database at `database_path`, which must be
// closed, after a flush of the file systems of the gallery's folder and
// media trees (so that every removal before it is on the disk first). 0 or
// errno; nothing is written when the database has no version.
int write_clean_exit_marker(const std::string& gallery_folder, const std::string& database_path);

}  // namespace gallery
