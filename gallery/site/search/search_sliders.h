// The date sliders of the search page, sent once the page has loaded
// (index.html?act=slider): for the creation and the posting date, every day
// that occurs in the gallery, the chosen range and the slider's HTML block.
#pragma once

#include <string>

#include "base/json_writer.h"
#include "storage/slider_values.h"

namespace gallery {

// "%Y-%m-%d" of the UTC date of a day stamp; days before 1970 are real
// dates too (the test media and old scans have them).
std::string slider_day_text(int64_t day);

// Writes {"values": [every day of the named list ("createdates" or
// "postdates"; any other name: none)], "selected": {"min": from, "max": to},
// "text": label}, all strings.
void slider_dates_json(SliderValues values, JsonWriter* writer, const std::string& list_name,
                       const std::string& from, const std::string& to, const std::string& label);

// Sets *out to the reply: {"stat": "fail"} when the gallery has no image,
// else {"stat": "ok", "result": {"slider_josn": {"createdates": ...,
// "postdates": ...}, "slider_postdate": block, "slider_createdate": block}}.
// The selected ranges are the search criteria's, else the full ranges.
// The day lists are read once and cached until the images change. Returns 0.
int search_sliders_json(std::string* out);

}  // namespace gallery
