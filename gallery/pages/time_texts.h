// Dates and durations written the way the pages show them: dates in the
// current language's order, with translation marks for the names of days
// and months, left for the page to resolve.
#pragma once

#include <cstdint>
#include <string>

namespace gallery {

// The local date of Unix time `t`, led by a blank. Mode "0" writes the
// weekday too, mode "1" does not. The order follows the current language
// code of the language store (zh, ja, es, fr, ru, in that order of tests),
// then the UI language: a UI language other than US English, with a code
// that is neither de nor it, writes "day, month, year"; otherwise
// "month day, year". Names are marks such as {'day0'|@translate} and
// {'month12'|@translate}. The result is empty for another mode, for a time
// before 137000000 (May 1974) or more than 3650 days ahead of the clock,
// and for a time that cannot be broken down.
std::string format_display_date(int64_t t, std::string mode);

// Sets *out to "mm:ss", or "hh:mm:ss" from one hour on; 0 seconds gives "".
void format_duration(std::string* out, int seconds);

}  // namespace gallery
