// The reply to "ws.php?method=batch.slider": the values each range slider of
// the batch manager's filter form can stop at, the range the filter holds and
// the label, plus the HTML of the slider blocks, as one JSON object.
#pragma once

#include <string>

#include "admin/batch/batch_manager_state.h"
#include "base/json_writer.h"
#include "storage/slider_values.h"

namespace gallery {

// Sets *out to the reply. The values of all images are cached in the
// gallery state (batch_sliders) and read again after they were emptied.
// Returns 0.
int render_batch_slider_json(const BatchManagerState& state, std::string* out);

// Writes one slider object ({"values", "selected" {"min", "max"}, "text"})
// of the slider `name` (widths, heights, ratios, filesizes, createdates,
// postdates).
void write_slider_json(const SliderValues& values, JsonWriter* writer, const std::string& name,
                       const std::string& min, const std::string& max, const std::string& text);

}  // namespace gallery
