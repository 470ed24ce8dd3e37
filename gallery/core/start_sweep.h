// What a process that died (killed, or the power gone) may leave in a
// gallery's folders, and its removal when the gallery is next opened.
//
// Every writer of the gallery's files writes a new file under a temporary
// name beside its target, ".<kind>-" and mkstemp's six characters, and
// renames it once complete; such a name never stands for a stored file, so
// what it holds after a death is a part of a file and goes. Imports also
// note what they write until their row exists (core/import_journal.h), and
// the notes of dead imports are undone here. The sweep reads only the
// gallery's scratch folder and the folders a dead import names, so that it
// costs nothing measurable at the start of a large gallery.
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

// The first time `gallery` ("public" or "private") is opened in this
// process: removes the temporaries of its scratch folder ("temp") and, in the
// private gallery, every plain file made there from its media (the
// listing's archive and the deciphered scratch files); then undoes the
// imports that died, looking their rows up in `images` (the gallery's open
// database). Later calls for the same gallery do nothing.
void sweep_gallery_at_start(const std::string& gallery, ImageDb& images);

}  // namespace gallery
