// The one entry point of the frame-grabber library (bin/libframegrab.so)
// and the pointer type its users look it up as, kept in one header so that
// the library and every dlsym caller cannot drift apart.
#ifndef FRAMEGRAB_FRAMEGRAB_API_H_
#define FRAMEGRAB_FRAMEGRAB_API_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result codes besides 0 (success, with or without a frame) and the negative
// error codes of FFmpeg's calls, which are passed on as they come. All
// failures are negative, in the 32-bit form of the matching Windows codes.
#define FRAMEGRAB_E_POINTER ((int32_t)0x80004003)      // a required argument is null
#define FRAMEGRAB_E_FAIL ((int32_t)0x80004005)         // no other code fits
#define FRAMEGRAB_E_OUTOFMEMORY ((int32_t)0x8007000E)  // the frame block cannot be allocated

// Decodes the first video frame of the local file `video_path` (UTF-8) and
// hands it back as tightly packed 8-bit I420 in full range (JPEG levels):
// the Y plane of width x height bytes, then U, then V, each
// (width / 2) x (height / 2) bytes. Width and height are even and at least
// 2; an odd decoded size loses its last column or line.
//
// On success with a frame, *frame is a block from calloc of exactly
// width x height x 3 / 2 bytes, which the caller releases with free(), and
// *width / *height are its size. Returns 0 with *frame, *width and *height
// untouched when the file ends, or 101 video packets pass, without a frame.
// Any other outcome is a negative code and leaves the three untouched.
// `jpeg_path` is accepted for the caller's convenience and not used.
//
// Only plain files are read, through the MP4 / QuickTime demuxer, whatever
// the name says. Safe to call from several threads at once.
__attribute__((visibility("default"))) int32_t save_first_sample_as_jpg(const char* video_path,
                                                                        const char* jpeg_path,
                                                                        int* width, int* height,
                                                                        uint8_t** frame);

typedef int32_t (*save_first_sample_as_jpg_fn)(const char* video_path, const char* jpeg_path,
                                               int* width, int* height, uint8_t** frame);

#ifdef __cplusplus
}
#endif

#endif  // FRAMEGRAB_FRAMEGRAB_API_H_
