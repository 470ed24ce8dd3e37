// Whether this process may have left files in a gallery's media trees that
// no row names (or may name no more after a restart): a removal that
// failed, a commit whose outcome is unknown, an import that wrote its files
// and did not reach its row. A clean exit vouches for the media trees only
// while nothing of the kind happened (core/clean_exit_marker.h).
#pragma once

namespace gallery::platform {

// Records one such event; it holds for the rest of the process.
void note_files_left_for_sweep();

// True once any was recorded.
bool files_left_for_sweep();

// Removes the file `path` (unlink), recording a failure: any error but a
// name that was not there, which leaves nothing behind. 0 or errno.
int remove_or_note(const char* path);

// For tests that run several lives of the library in one process.
void forget_files_left_for_sweep_for_tests();

}  // namespace gallery::platform
