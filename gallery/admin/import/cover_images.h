// Cover images: the picture that stands for an image or a video in the
// listings, kept beside its thumbnails as the stored name followed by
// "_coi.png" (enciphered like every derived file in the private gallery).
// It is either posted by the photo edit box (MediaActions::save_cover_image)
// or made here from the stored image itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "media/image_thumbnails.h"
#include "storage/records.h"

namespace gallery {

// The cover URL of a stored URL: its display thumbnail followed by "_coi.png".
std::string cover_url_of(const std::string& stored_url);

// True for a stored URL below "/_upload/" made of plain names only (no "",
// "." or ".." segment), so that everything derived from it stays in the tree.
bool is_stored_media_url(const std::string& url);

// Standard base64 (A-Z a-z 0-9 + /); every other character ("=", line
// breaks, blanks, a stray ",") is skipped; a final group of two or three
// characters gives one or two bytes. Writes the bytes and a zero byte into
// `out` and returns their number, or -1 when they do not fit `capacity`.
int base64_decode(std::string_view text, unsigned char* out, size_t capacity);

// Writes the cover of the job's source: a JPEG shrunk by the decoder (1/1
// up to a longer side of 1366, 1/2 up to 2560, else 1/4), any other format
// fitted into 1280 × 960, both upright. The output is the job's target path
// with its "/_upload/" turned into "/_data/" (a path already below _data is
// taken as it is). The image is read and decoded by the media worker. 0
// when written, 1 otherwise.
int write_cover_thumbnail(ThumbJob job);

// Makes the cover of a stored image from the image itself; `media_path` is
// the full path of its stored file (the plain name also in the private
// gallery, where the enciphered file is deciphered for the media worker
// into a scratch file of the private temporary folder). 0 when written,
// non-zero otherwise (the record is not changed here).
int make_cover_thumbnail(const std::string& media_path, const ImageRecord& record);

}  // namespace gallery
