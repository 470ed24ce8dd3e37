// Duration, size and rotation of audio and video files, read with the
// system's MediaInfo library. The library is loaded at run time by its
// absolute path; without it every answer is "unavailable" and reads as 0.
#pragma once

#include <cstdint>
#include <string>

namespace gallery {

// The kind of stream whose facts are read: always its first stream.
enum class MediaStream { kVideo, kAudio };

// What MediaInfo reports of one stream; 0 wherever it reports nothing.
struct MediaFacts {
  int64_t duration_ms = 0;
  int width = 0;  // pixels as stored, not turned by the rotation
  int height = 0;
  int rotation = 0;  // degrees, as the file states it
};

// Result codes of MediaInfoLibrary::read.
constexpr int kMediaInfoOk = 0;
constexpr int kMediaInfoUnavailable = -1;  // the library is not loaded
constexpr int kMediaInfoCannotOpen = -2;   // missing, unreadable, not a regular file
constexpr int kMediaInfoNoStream = -3;     // no stream of that kind (or not media at all)

// One loaded MediaInfo library. The process uses the one of
// media_info_library(); tests build their own from another path.
class MediaInfoLibrary {
 public:
  // Loads the library at `library_path` (absolute) and looks up its char
  // functions; loaded() tells whether everything was found.
  explicit MediaInfoLibrary(const std::string& library_path);
  ~MediaInfoLibrary();
  MediaInfoLibrary(const MediaInfoLibrary&) = delete;
  MediaInfoLibrary& operator=(const MediaInfoLibrary&) = delete;

  bool loaded() const { return functions_ != nullptr; }

  // Fills *facts (first cleared) from the first `stream` of the local file
  // at `media_path` (UTF-8). Returns a kMediaInfo* code; the facts are all 0
  // unless the result is kMediaInfoOk. Safe from several threads at once.
  [[nodiscard]] int read(const std::string& media_path, MediaStream stream,
                         MediaFacts* facts) const;

 private:
  struct Functions;  // the library's char entry points, typed as its header has them

  bool feed(void* handle, int fd, uint64_t size) const;

  void* module_ = nullptr;
  const Functions* functions_ = nullptr;  // null unless every entry point was found
};

// The system's MediaInfo library, loaded on first use and kept for the life
// of the process.
const MediaInfoLibrary& media_info_library();

// media_info_library().read(...).
[[nodiscard]] int read_media_facts(const std::string& media_path, MediaStream stream,
                                   MediaFacts* facts);

}  // namespace gallery
