// Small pieces that several page builders share: the translated count of
// photos, the media player of a sound or video item, fitting a size into a
// box, the error list of a failed database call and the cleaning of names
// that become file or folder names.
#pragma once

#include <string>
#include <vector>

namespace gallery {

// Sets *out to the snippet str_photo (count 0 or 1) or str_photos, its
// translation marks resolved with the count as their %d.
void photo_count_text(std::string* out, int count);

// photo_count_text for a page that counts thousands of items (the search
// form's tag list): both forms are translated once, in the language in
// force when this is made, and each count only puts its number in.
class PhotoCountTexts {
 public:
  PhotoCountTexts();

  // The bytes photo_count_text(out, count) writes.
  void text(std::string* out, int count) const;

 private:
  // A translated form cut where the count goes; empty when the form's own
  // text could be mistaken for a cut, so that each count is translated.
  struct Form {
    std::vector<std::string> pieces;
  };
  static Form cut_form(const char* snippet_id);

  Form one_;
  Form many_;
};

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
