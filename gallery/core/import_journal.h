// The note that an import keeps on disk while it writes the files of a new
// image and until the image's row names them, so that an import cut short by
// the death of the process can be undone when the gallery is next opened:
// without it the stored copy and the thumbnails would stay, named by no row.
//
// A note is a file "import-XXXXXX" in the gallery's scratch folder, locked
// (flock) by the import that holds it: the lock goes with the process, so a
// note that nobody locks belongs to a dead import. It holds, each ended by a
// NUL byte, the stored path that the row will name, the import's file key,
// and the paths (below the gallery folder) of every file the import may
// write.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace gallery {

class ImageDb;

class ImportJournal {
 public:
  ImportJournal() = default;
  ~ImportJournal();  // removes the note: the import has ended either way
  ImportJournal(const ImportJournal&) = delete;
  ImportJournal& operator=(const ImportJournal&) = delete;

  // Writes and locks the note of an import into `gallery_folder`. `files`
  // are paths below the gallery folder ("/_upload/...", "/_data/..."); each
  // is removed in its plain and its ".krf" form when the import dies before
  // its row. False when the note cannot be written.
  bool begin(const std::string& gallery_folder, const std::string& stored_path,
             const std::string& file_key, const std::vector<std::string>& files);

  // Removes the note now: the import's row is on the disk. The destructor
  // then has nothing left to do.
  void end();

  // Leaves the note on disk, unlocked, for the next start's sweep: after a
  // failed commit only the database can tell whether the row exists.
  void leave_for_sweep();

 private:
  int fd_ = -1;
  std::string path_;
};

// Undoes the dead imports of the gallery at `gallery_folder`: for each note
// that no living import locks, when no row of `images` names its stored
// path, removes the files it lists and the temporaries in their folders;
// then the note. A note whose row cannot be looked up stays for the next
// time; one that cannot be read goes alone, removing nothing. The number of
// imports undone.
int undo_interrupted_imports(const std::string& gallery_folder, ImageDb& images);

// Adds the files (paths below the gallery folder) that the notes still in
// the scratch folder name: imports that are running, or whose outcome could
// not be looked up. The sweep of unnamed files leaves them alone.
void add_noted_import_files(const std::string& gallery_folder, std::set<std::string>* files);

}  // namespace gallery
