// Facts of audio and video files from the MediaInfo library, which is loaded
// at run time: without it every answer reads as 0.
#pragma once

#include <cstdint>
#include <string>

namespace gallery {

// What the import asks of a media file (0 for what the file does not tell).
struct MediaInfoFacts {
  int64_t audio_duration_ms = 0;  // of the first audio stream
  int64_t video_duration_ms = 0;  // of the first video stream
  int width = 0;            // of the first video stream
  int height = 0;
  int rotation = 0;         // degrees, as the first video stream states it
};

// Reads the facts of the file at `path` (UTF-8). False when the library is
// missing or the file cannot be opened (the facts then stay 0).
bool read_media_info(const std::string& path, MediaInfoFacts* facts);

}  // namespace gallery
