#include "pages/tag_menubar.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/translation_marks.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

std::string menubar_item(const std::string& span, const TagRecord& tag) {
  std::string item = span;
  fill_text(&item, "{$id}", tag.id, TextContext::kUrlComponent);
  fill_text(&item, "{$name}", tag.name, TextContext::kHtml);
  fill_text(&item, "{$title}", tag.name + " " + std::to_string(tag.nb), TextContext::kAttribute);
  return item;
}

// The items of the tag cache's tags, by their place in it, made once each
// and kept while the tag at that place, its count and the span stay as
// they were: a menubar of thousands of tags is put together from them.
// Only requests that hold the request mutex make menubars.
class KeptItems {
 public:
  // menubar_item(span, tags[place]).
  const std::string& item(const std::string& span, const std::vector<TagRecord>& tags,
                          size_t place) {
    if (span != span_) {
      items_.clear();
      span_ = span;
    }
    if (items_.size() < tags.size()) items_.resize(tags.size());
    const TagRecord& tag = tags[place];
    Kept& kept = items_[place];
    if (kept.html.empty() || kept.id != tag.id || kept.name != tag.name || kept.nb != tag.nb) {
      kept.id = tag.id;
      kept.name = tag.name;
      kept.nb = tag.nb;
      kept.html = menubar_item(span, tag);
    }
    return kept.html;
  }

 private:
  struct Kept {
    std::string id;
    std::string name;
    int32_t nb = 0;
    std::string html;
  };
  std::string span_;
  std::vector<Kept> items_;
};

KeptItems& kept_items() {
  static KeptItems items;
  return items;
}

std::string menubar_span() {
  std::string span;
  language_store().get_snippet("menubar_tags_span", &span);
  return span;
}

// The menu around the kept items, its mark translated here, in the
// language of this request: the cache holds no language, and the items
// (names escaped) hold no mark, so the menu is finished.
void wrap_menubar(const std::string& items, std::string* out) {
  out->clear();
  if (items.empty()) return;
  std::string bar;
  language_store().get_snippet("menubar_tags", &bar);
  translate_marks(&bar);
  const size_t at = bar.find("{$menubar_tags_span}");
  if (at == std::string::npos) {
    *out = std::move(bar);
    return;
  }
  out->reserve(bar.size() + items.size());
  out->append(bar, 0, at);
  *out += items;
  out->append(bar, at + std::string_view("{$menubar_tags_span}").size());
}

// The tag cache's tags with images, in the order of their ids: the menu of
// an empty id list, which names every tag that has a link. The cache's
// counts are those of the links, so no link is read.
std::string every_linked_tag(const std::vector<TagRecord>& tags, const std::string& span) {
  // Each id read once, not at every comparison of the sort (25,000 tags).
  std::vector<std::pair<int64_t, size_t>> linked;
  for (size_t place = 0; place < tags.size(); ++place)
    if (tags[place].nb > 0) linked.emplace_back(leading_int64(tags[place].id), place);
  std::stable_sort(linked.begin(), linked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string items;
  for (const auto& [id, place] : linked) items += kept_items().item(span, tags, place);
  return items;
}

}  // namespace

void tag_menubar_for_results(std::string* out) {
  GalleryState& state = gallery_state();
  state.drop_stale_caches();
  if (state.result_tags_html.empty()) {
    std::string ids;
    for (const std::string& id : state.current_image_ids()) ids += id + ",";
    trim_right_chars(",", &ids);
    // The tag cache is used as it stands: this menubar does not fill it.
    std::string span = menubar_span();
    std::string items;
    if (ids.empty()) {
      items = every_linked_tag(state.tags, span);
    } else {
      std::vector<ImageTagRow> rows;
      image_db().get_menubar_tags(ids, &rows);
      // The places of the cached tags by id, so that each row finds its
      // tags at once: the first place of an id, then each next of it.
      const std::vector<TagRecord>& tags = state.tags;
      constexpr size_t kNone = SIZE_MAX;
      std::unordered_map<std::string_view, size_t> first;
      first.reserve(tags.size());
      std::vector<size_t> next(tags.size(), kNone);
      std::vector<size_t> last;  // of each id, by its first place
      last.assign(tags.size(), kNone);
      for (size_t place = 0; place < tags.size(); ++place) {
        if (tags[place].nb <= 0) continue;
        const auto [at, added] = first.emplace(tags[place].id, place);
        if (!added) next[last[at->second]] = place;
        last[at->second] = place;
      }
      for (const ImageTagRow& row : rows) {
        const auto found = first.find(row.tag_id);
        if (found == first.end()) continue;
        for (size_t place = found->second; place != kNone; place = next[place])
          items += kept_items().item(span, tags, place);
      }
    }
    state.result_tags_html = std::move(items);
  }
  wrap_menubar(state.result_tags_html, out);
}

void tag_menubar_all(std::string* out) {
  GalleryState& state = gallery_state();
  state.drop_stale_caches();
  if (state.all_tags_html.empty()) {
    state.fill_tags();
    std::string span = menubar_span();
    std::string items;
    for (size_t place = 0; place < state.tags.size(); ++place) {
      if (state.tags[place].nb > 0) items += kept_items().item(span, state.tags, place);
    }
    state.all_tags_html = std::move(items);
  }
  wrap_menubar(state.all_tags_html, out);
}

}  // namespace gallery
