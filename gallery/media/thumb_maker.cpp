/*
 * Loads the frame-grabber library at run time and turns the frame it returns into an upright,
 * shrunk JPEG. A frame passes through two encodings: the raw pixels become a full-size JPEG, which
 * scale_jpeg then decodes at a fraction of its size, turns and encodes again. The bound entry
 * point decides whether grabbing is possible, and binding again replaces both it and the module
 * handle.
 */
#include "media/thumb_maker.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>

#include "media/image_thumbnails.h"
#include "media/jpeg_codec.h"
#include "platform/root_folder.h"

namespace gallery {
namespace {

constexpr char kGrabberName[] = "libframegrab.so";
constexpr char kGrabberExport[] = "save_first_sample_as_jpg";

// Integer division sets the steps: 3999 gives q = 3 and one half, 4000 gives one quarter, 6999
// still one quarter and 7000 one eighth.
int frame_denominator(int width, int height) {
  const int q = std::max(width, height) / 1000;
  if (q < 2) return 1;
  if (q <= 3) return 2;
  if (q <= 6) return 4;
  return 8;
}

int rotation_orientation(int rotation) {
  switch (rotation) {
    case 90: return 6;
    case 270: return 8;
    case 180: return 3;
    default: return 1;
  }
}

}  // namespace

std::string default_frame_grabber_path() { return platform::beside_own_binary(kGrabberName); }

ThumbMaker::ThumbMaker() { bind_frame_grabber(default_frame_grabber_path()); }

ThumbMaker::~ThumbMaker() { bind_frame_grabber(""); }

int ThumbMaker::bind_frame_grabber(const std::string& library_path) {
  // Cleared before the library is closed, so that an early return below leaves no pointer from the
  // former binding.
  grab_entry_ = nullptr;
  if (grab_module_ != nullptr) dlclose(grab_module_);
  grab_module_ = nullptr;
  // Never a bare name: the search order must not pick another library.
  if (library_path.empty() || library_path[0] != '/') return 1;
  // Kept mapped once loaded: the media libraries it pulls in keep global
  // state that unmapping would cut off.
  grab_module_ = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (grab_module_ == nullptr) return 1;
  grab_entry_ = reinterpret_cast<FrameGrabEntry>(dlsym(grab_module_, kGrabberExport));
  return grab_entry_ != nullptr ? 0 : 1;
}

int ThumbMaker::grab_video_frame(const std::string& video, int rotation, std::string* jpeg) {
  if (grab_entry_ == nullptr) return 1;
  int width = 0;
  int height = 0;
  uint8_t* frame = nullptr;
  // The grabber hands over a malloc block, which is freed on the error path too; free accepts
  // null.
  int rc = grab_entry_(video.c_str(), "", &width, &height, &frame);
  if (rc != 0) {
    free(frame);
    return rc;
  }
  // The block's length follows from the size only for even sides.
  std::string full;
  const bool encoded = frame != nullptr && width > 0 && height > 0 && width % 2 == 0 &&
                       height % 2 == 0 &&
                       encode_jpeg_yuv(frame, width, height, kFrameQuality, &full);
  free(frame);
  if (!encoded) return 1;
  std::string thumbnail;
  // A 3840 × 2160 frame has q = 3 and comes out at half size, 1920 × 1080, before turning. *jpeg
  // is assigned only after this succeeds.
  if (!scale_jpeg(full, frame_denominator(width, height), rotation_orientation(rotation),
                  &thumbnail)) {
    return 1;
  }
  *jpeg = std::move(thumbnail);
  return 0;
}

// Built at the first call, which is when the library gets loaded.
ThumbMaker& thumb_maker() {
  static ThumbMaker maker;
  return maker;
}

}  // namespace gallery
