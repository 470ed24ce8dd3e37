/*
 * Renders the tag index either as one cloud or as boxes of tags that share an initial.
 * fill_tag_index_content takes the cached tags, has build_tag_letters choose the form from the
 * query string, and hands the result back apart from the page frame. Both forms make their entries
 * with tag_item and differ only in the snippets they pass to it; tag_initial supplies the grouping
 * key of the boxes.
 */
#include "site/tag_letters.h"

#include <map>

#include "base/string_util.h"
#include "base/utf8_codec.h"
#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/page_helpers.h"
#include "site/index_frame.h"

namespace gallery {
namespace {

// One tag in a cloud item or a letter-box row.
std::string tag_item(const std::string& with_images, const std::string& without_images,
                     const TagRecord& tag) {
  // A copy, since the fills below change it while the caller's snippet serves the next tag.
  std::string item = tag.nb == 0 ? without_images : with_images;
  std::string count;
  photo_count_text(&count, tag.nb);
  fill_text_all(&item, "{$id}", tag.id, TextContext::kUrlComponent);
  fill_text_all(&item, "{$name}", tag.name, TextContext::kHtml);
  fill_markup(&item, "{$str_photo}", count);
  return item;
}

}  // namespace

std::string tag_initial(const std::string& name) {
  const std::wstring wide = utf8_to_wide(name);
  if (wide.empty()) return "";
  std::string initial;
  // The view covers one wide character, so the rest of the name has no influence on the group.
  pinyin_initials(std::wstring_view(wide.data(), 1), &initial);
  // Only ASCII letters change: "apple" and "Apple" both give "A". The bytes of a multi-byte UTF-8
  // character lie outside a to z, so it passes through intact.
  for (char& c : initial)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return initial;
}

std::string build_tag_letters(const std::string& query, const std::vector<TagRecord>& tags) {
  std::string mode;
  get_query_param("display_mode=", &mode, query, 0);
  if (mode != "letters") {
    const std::string with_images = snippet("cloud_tags_a");
    const std::string without_images = snippet("cloud_tags_span");
    std::string cloud = " <div id=\"fullTagCloud\">";
    for (const TagRecord& tag : tags) cloud += tag_item(with_images, without_images, tag);
    return cloud + "</div>";
  }

  // std::string orders by bytes, as unsigned values: marks and digits before
  // A to Z, accented letters and other scripts after them.
  std::map<std::string, std::vector<const TagRecord*>> groups;
  // The groups hold pointers into `tags`, which must not change while they are in use. Appending
  // keeps the list order within a group; tags with an empty name gather under "", which sorts
  // first.
  for (const TagRecord& tag : tags) groups[tag_initial(tag.name)].push_back(&tag);

  const std::string box_snippet = snippet("tags_letters");
  const std::string with_images = snippet("tags_letters_tr");
  const std::string without_images = snippet("tags_letters_tr_span");
  std::string boxes;
  for (const auto& [initial, members] : groups) {
    std::string rows;
    for (const TagRecord* tag : members) rows += tag_item(with_images, without_images, *tag);
    std::string box = box_snippet;
    // The letter goes in before the rows, so that tag names are not searched for its placeholder.
    fill_text(&box, "{$letter}", initial, TextContext::kHtml);
    fill_markup(&box, "{$tags_letters_tr}", rows);
    boxes += box;
  }
  return boxes;
}

void fill_tag_index_content(const PageRequest& request, std::string* page,
                            std::string* categories) {
  const std::vector<TagRecord> tags = gallery_state().cached_tags();
  // No tag at all: say so, and where tags are made.
  *categories = tags.empty() ? snippet("tags_none") : build_tag_letters(request.query, tags);
  fill_long_index_frame(page);
}

}  // namespace gallery
