/*
 * Gathers what one write of content changed and hands it to the caches once the write has ended.
 * The constructor notes the two generation counters, the naming methods build a list of image
 * states sorted by id, and finish() checks the counters against the row counts of the write log.
 * When they agree and the tables can be followed, the new image states are read and passed on
 * together with the old ones.
 */
#include "core/content_edit.h"

#include <algorithm>

#include "core/gallery_state.h"
#include "core/services.h"
#include "storage/image_db.h"

namespace gallery {

std::vector<int64_t> ContentEditFacts::image_ids() const {
  std::vector<int64_t> ids;
  ids.reserve(before.size());
  for (const ImageState& state : before) ids.push_back(state.id);
  return ids;
}

bool ContentEditFacts::followable() const {
  const unsigned image_tables = kImagesTable | kImageAlbumsTable | kImageTagsTable;
  if ((tables & kOtherContentTable) != 0 || !named) return false;
  // Rows or links of images written without the images named.
  return (tables & image_tables) == 0 || !before.empty();
}

ContentEdit::ContentEdit() {
  facts_.from_generation = content_generation();
  facts_.from_text = image_text_generation();
}

void ContentEdit::name_images(const std::vector<int64_t>& ids) {
  // Set even when ids is empty; followable() still refuses if image rows or links were written
  // while before is empty.
  facts_.named = true;
  // A state read after the write began could hold the write already.
  if (log_.rows() != 0) failed_ = true;
  std::vector<int64_t> wanted;
  for (const int64_t id : ids) {
    const auto at =
        std::lower_bound(facts_.before.begin(), facts_.before.end(), id,
                         [](const ImageState& state, int64_t i) { return state.id < i; });
    if (at == facts_.before.end() || at->id != id) wanted.push_back(id);
  }
  // The lookup above skips only images named by earlier calls, so repeats within ids go here: with
  // 3 and 7 already named, 9, 7, 5, 9 becomes 5, 9.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (wanted.empty()) return;
  std::vector<ImageState> states;
  if (read_image_states(image_db().handle(), wanted, &states) != SQLITE_OK) failed_ = true;
  facts_.before.insert(facts_.before.end(), states.begin(), states.end());
  // The binary searches by id need the merged list in order again.
  std::sort(facts_.before.begin(), facts_.before.end(),
            [](const ImageState& a, const ImageState& b) { return a.id < b.id; });
}

void ContentEdit::name_new_image(int64_t id) {
  facts_.named = true;
  const auto at = std::lower_bound(facts_.before.begin(), facts_.before.end(), id,
                                   [](const ImageState& state, int64_t i) { return state.id < i; });
  if (at != facts_.before.end() && at->id == id) return;
  ImageState absent;  // no row before the write
  absent.id = id;
  facts_.before.insert(at, absent);
}

void ContentEdit::finish() {
  if (finished_) return;
  finished_ = true;
  facts_.to_generation = content_generation();
  facts_.to_text = image_text_generation();
  // Nothing written: the caches are as fresh as they were.
  if (log_.rows() == 0) return;
  facts_.tables = log_.tables();
  facts_.album_rows = log_.album_rows();
  facts_.tag_rows = log_.tag_rows();
  // With the counter going from 10 to 13, a log of 3 rows shows the write was alone; one row from
  // another thread would make the difference 4.
  facts_.whole = !failed_ && facts_.to_generation - facts_.from_generation == log_.rows() &&
                 facts_.to_text - facts_.from_text == log_.image_text_rows();
  if (!facts_.whole || !facts_.followable()) return;  // every cache stays stale
  const std::vector<int64_t> ids = facts_.image_ids();
  if (read_image_states(image_db().handle(), ids, &facts_.after) != SQLITE_OK) return;
  gallery_state().follow_edit(facts_);
  if (facts_.to_text != facts_.from_text)
    image_db().follow_quick_search(ids, (facts_.tables & kTagsTable) != 0, facts_.from_text,
                                   facts_.to_text);
}

}  // namespace gallery
