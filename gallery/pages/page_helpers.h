// Small pieces that several page builders share: the translated count of
// photos, the media player of a sound or video item, fitting a size into a
// box, the error list of a failed database call and the cleaning of names
// that become file or folder names.
#pragma once

#include <string>

namespace gallery {

// Sets *out to the snippet str_photo (count 0 or 1) or str_photos, its
// translation marks resolved with the count as their %d.
void photo_count_text(std::string* out, int count);

// For an "mp3" item the snippet play_box_aud, for an "mp4" item play_box_vid,
// every {$src} holding the item's stored media URL (media_url kind 3),
// escaped for an attribute. Any other item, or an id without an image,
// leaves *out unchanged.
void build_play_box(std::string image_id, std::string* out);

// The size w x h scaled to fit a box of bw x bh, keeping its ratio; a size
// already smaller than the box in both directions is kept. A zero height or
// a zero box side gives the size unchanged. Returns 0.
int fit_into_box(float w, float h, float bw, float bh, float* out_w, float* out_h);

// A shown size in whole pixels: a size the box cannot hold is kept finite
// and in range before it becomes an integer; 0 for none.
int whole_pixels(float value);

// Sets *out to "<ul><li>" + the engine's text of `code` + "</li></ul>".
void sql_error_list(std::string* out, int code);

// Removes every " ' : / \ * | and % from *text. Returns 0.
int strip_name_chars(std::string* text);

}  // namespace gallery
