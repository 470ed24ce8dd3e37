// What a process that died (killed, or the power gone) may leave in a
// gallery's folders, and its removal when the gallery is next opened.
//
// Every writer of the gallery's files writes a new file under a temporary
// name beside its target, ".<kind>-" and mkstemp's six characters, and
// renames it once complete; such a name never stands for a stored file, so
// what it holds after a death is a part of a file and goes. Imports also
// note what they write until their row exists (core/import_journal.h), and
// the notes of dead imports are undone here. A deletion removes its files
// after its rows, so a death (or a power cut) in between leaves files that
// no row names: the sweep removes those too, from the gallery's media trees.
#pragma once

#include <string>
#include <string_view>

namespace gallery {

class ImageDb;

// The mkstemp patterns of the temporary names (thumbnails and other
// replaced files, enciphered files, the listing's archive).
constexpr char kTempFilePattern[] = ".tmp-XXXXXX";
constexpr char kTempKrfPattern[] = ".krf-XXXXXX";
constexpr char kTempArchivePattern[] = ".zip-XXXXXX";

// True for a name made from one of the patterns above.
bool is_temporary_name(std::string_view file_name);

// Removes the temporaries directly in `folder`; their number.
int remove_temporaries_in(const std::string& folder);

// root/data/<gallery> for "public" and "private"; "" for any other name.
std::string gallery_folder_of(const std::string& gallery);

// Removes every regular file below <gallery_folder>/_upload and /_data that
// no row of `images` names (as its stored file, thumbnails or cover, plain
// or enciphered) and no import note lists. The rows are read only when
// there are such files; nothing is removed when they cannot be read. The
// number of files removed, or -1.
int remove_unnamed_media(const std::string& gallery_folder, ImageDb& images);

// The first time a gallery is opened in this process, sweeps both
// galleries: the shown one `gallery` ("public" or "private") through
// `images` (its open database), the other through a connection of its own.
// For each: removes the temporaries of its scratch folder ("temp") and, in
// the private gallery, every plain file made there from its media (the
// listing's archive and the deciphered scratch files); undoes the imports
// that died; then removes the media files no row names. Nothing of this
// runs on read-only copies of the databases. Later calls do nothing.
// When a clean exit's note (core/clean_exit_marker.h) says a gallery's
// media trees matched its database as that file still is, the walk of
// its media trees is left out; the note is removed either way.
void sweep_gallery_at_start(const std::string& gallery, ImageDb& images);

// For the end of a clean run, once no request is under way and every
// database of the galleries is closed: writes the note of a clean exit for
// each gallery swept in step by this process, unless anything this run did
// may have left files that no row names. The number of notes written.
int write_clean_exit_markers();

}  // namespace gallery
