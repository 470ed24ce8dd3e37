// The thumbnail maker of videos: one per process, it binds the frame-grabber
// library (libframegrab.so, loaded by absolute path from the folder of the
// program's own code) and turns the first frame it decodes into an upright
// JPEG thumbnail. It runs in the media worker; without the library every
// grab fails at once and the import gives the video its icon.
#pragma once

#include <cstdint>
#include <string>

#include "framegrab/framegrab_api.h"

namespace gallery {

// The frame grabber's export `save_first_sample_as_jpg` (framegrab_api.h).
using FrameGrabEntry = save_first_sample_as_jpg_fn;

// The frame grabber beside the gallery library; "" when the library's own
// folder cannot be found.
std::string default_frame_grabber_path();

// Threads: the media worker's jobs, one at a time in each worker process.
class ThumbMaker {
 public:
  // Binds the frame grabber at default_frame_grabber_path().
  ThumbMaker();
  ~ThumbMaker();
  ThumbMaker(const ThumbMaker&) = delete;
  ThumbMaker& operator=(const ThumbMaker&) = delete;

  // Drops the current binding and binds the library at the absolute path
  // (none for ""). 0 when the export was found, else 1.
  int bind_frame_grabber(const std::string& library_path);
  bool has_frame_grabber() const { return grab_entry_ != nullptr; }
  // Test seam: uses `entry` in place of a loaded library (null for none).
  void use_frame_grabber_entry(FrameGrabEntry entry) {
    bind_frame_grabber("");
    grab_entry_ = entry;
  }

  // The first frame of `video` as a JPEG thumbnail in *jpeg: shrunk for
  // large frames (1/2 from a longer side of 2000, 1/4 from 4000, 1/8 from
  // 7000) and turned upright by the video's rotation in degrees (90, 180,
  // 270). 0 when a thumbnail was made; 1 when no grabber is bound, no frame
  // came or it could not be encoded; else the grabber's error code.
  int grab_video_frame(const std::string& video, int rotation, std::string* jpeg);

 private:
  void* grab_module_ = nullptr;
  FrameGrabEntry grab_entry_ = nullptr;
};

ThumbMaker& thumb_maker();

}  // namespace gallery
