/*
 * Keeps a locked note on disk for each running import and, from the notes that nobody locks,
 * removes what dead imports wrote. begin() writes the stored path, the file key and the file list;
 * end() removes the note, while leave_for_sweep() gives up the lock and keeps it.
 * undo_interrupted_imports() takes each free note, asks the database whether a row names the
 * stored path, and deletes the listed files only when none does. Notes are read back through
 * parse_note(), which rejects paths outside the media trees before a file is touched.
 */
#include "core/import_journal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string_view>

#include "core/start_sweep.h"
#include "platform/durable_file.h"
#include "platform/left_for_sweep.h"
#include "platform/path_util.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

constexpr char kNotePrefix[] = "import-";
constexpr size_t kNoteLimit = 1 << 16;  // a note is a few hundred bytes

// A text shorter than the prefix gives false: substr clamps the length and does not throw.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A path below the gallery folder in one of its media trees: "/_upload/" or
// "/_data/" and non-empty components, none "." or "..".
bool is_media_tree_path(std::string_view path) {
  if (!starts_with(path, "/_upload/") && !starts_with(path, "/_data/")) return false;
  size_t start = 1;
  // The `<=` lets a trailing slash show up as an empty last component: "/_data/" has 7 characters,
  // start reaches 7, and the path is refused.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view component = path.substr(start, slash - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = slash + 1;
  }
  return true;
}

// Accepts the prefix and the six letters or digits that mkostemp puts for the X's, 13 characters
// in all, such as "import-a1B2c3".
bool is_note_name(std::string_view name) {
  const std::string_view prefix = kNotePrefix;
  if (name.size() != prefix.size() + 6 || !starts_with(name, prefix)) return false;
  for (char c : name.substr(prefix.size())) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// The fields of a note, each ended by a NUL; false when it is cut short or
// names anything outside the media trees.
bool parse_note(const std::string& text, std::vector<std::string>* fields) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\0', start);
    // Bytes after the last NUL mean that the note was not written to its end, so none of it is
    // used.
    if (end == std::string::npos) return false;
    fields->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Field 0 is the stored path and field 1 the file key, which may be empty; the files start at
  // index 2.
  if (fields->size() < 2 || !starts_with((*fields)[0], "/_upload/")) return false;
  if (!is_media_tree_path((*fields)[0])) return false;
  for (size_t i = 2; i < fields->size(); ++i)
    if (!is_media_tree_path((*fields)[i])) return false;
  return true;
}

bool read_note(int fd, std::string* text) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(buffer, static_cast<size_t>(got));
    if (text->size() > kNoteLimit) return false;
  }
}

// The outcome for one unlocked note: true when it may go.
bool undo_note(const std::string& gallery_folder, int fd, ImageDb& images, int* undone) {
  std::string text;
  std::vector<std::string> fields;
  if (!read_note(fd, &text) || !parse_note(text, &fields)) return true;  // nothing to trust
  int rows = 0;
  // Without an answer from the database the files may belong to a finished import, so nothing is
  // removed and the note stays.
  if (images.count_images_at_path(fields[1], fields[0], &rows) != 0) return false;
  if (rows > 0) return true;  // the import finished: its row names the files
  std::set<std::string> folders;
  for (size_t i = 2; i < fields.size(); ++i) {
    const std::string file = platform::join_path(gallery_folder, fields[i]);
    platform::remove_or_note(file.c_str());
    platform::remove_or_note((file + ".krf").c_str());
    folders.insert(platform::split_path(file).directory);
  }
  // The set holds each folder once, however many of the files lie in it.
  for (const std::string& folder : folders) remove_temporaries_in(folder);
  ++*undone;
  return true;
}

}  // namespace

ImportJournal::~ImportJournal() { end(); }

void ImportJournal::end() {
  // Makes a second call harmless, such as the destructor's after an explicit end() or
  // leave_for_sweep().
  if (fd_ < 0) return;
  // Removed while still locked, so that no sweep takes it for a dead one.
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}

void ImportJournal::leave_for_sweep() {
  platform::note_files_left_for_sweep();
  if (fd_ < 0) return;
  close(fd_);
  // With no descriptor held, the destructor's end() returns at once and does not unlink the note.
  fd_ = -1;
}

bool ImportJournal::begin(const std::string& gallery_folder, const std::string& stored_path,
                          const std::string& file_key, const std::vector<std::string>& files) {
  if (fd_ >= 0) return false;
  const std::string scratch = platform::join_path(gallery_folder, "temp");
  mkdir(scratch.c_str(), 0700);  // an existing folder is fine
  std::string path = platform::join_path(scratch, std::string(kNotePrefix) + "XXXXXX");
  // mkostemp writes the chosen name into `path` itself. O_CLOEXEC matters for the lock: a program
  // started meanwhile would otherwise inherit the descriptor and keep the note locked after this
  // process died.
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The NUL is added as a char; a "\0" literal would append nothing.
  std::string text = stored_path + '\0' + file_key + '\0';
  for (const std::string& file : files) text += file + '\0';
  if (flock(fd, LOCK_EX) != 0 || platform::write_all(fd, text.data(), text.size()) != 0) {
    unlink(path.c_str());
    close(fd);
    return false;
  }
  // Set only once the note is locked and written, so a failed begin() leaves nothing for end() to
  // do.
  fd_ = fd;
  path_ = std::move(path);
  return true;
}

// The names of the notes in the gallery's scratch folder.
static std::vector<std::string> note_names(const std::string& scratch) {
  // Stays empty when the folder cannot be opened, as before a gallery's first import.
  std::vector<std::string> notes;
  DIR* dir = opendir(scratch.c_str());
  if (dir == nullptr) return notes;
  while (dirent* entry = readdir(dir))
    if (is_note_name(entry->d_name)) notes.push_back(entry->d_name);
  closedir(dir);
  return notes;
}

void add_noted_import_files(const std::string& gallery_folder, std::set<std::string>* files) {
  const std::string scratch = platform::join_path(gallery_folder, "temp");
  for (const std::string& name : note_names(scratch)) {
    const int fd =
        open(platform::join_path(scratch, name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    std::string text;
    std::vector<std::string> fields;
    // Takes no lock, since the notes of running imports count here too.
    if (read_note(fd, &text) && parse_note(text, &fields)) {
      for (size_t i = 2; i < fields.size(); ++i) {
        files->insert(fields[i]);
        files->insert(fields[i] + ".krf");
      }
    }
    close(fd);
  }
}

int undo_interrupted_imports(const std::string& gallery_folder, ImageDb& images) {
  const std::string scratch = platform::join_path(gallery_folder, "temp");
  const std::vector<std::string> notes = note_names(scratch);

  int undone = 0;
  for (const std::string& name : notes) {
    const std::string path = platform::join_path(scratch, name);
    // O_NOFOLLOW makes a symbolic link under a note's name fail to open, so it is skipped.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A living import holds its note locked.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && undo_note(gallery_folder, fd, images, &undone))
      unlink(path.c_str());
    // Closing releases the lock, after the unlink when the note was settled.
    close(fd);
  }
  return undone;
}

}  // namespace gallery
