/*
 * Writes the batch manager's current filter into its form by replacing the o=, g= and {$...}
 * markers of the template text. render_batch_filter_form goes down the form item by item; the
 * prefilter and the search are settled in the state first and shown after, so later readers of
 * that state find the same values. The prefilter options are completed in their own snippet before
 * they join the page. tag_selector_items also serves the tags of single images in the unit view.
 */
#include "admin/batch/batch_filter_form.h"

#include <vector>

#include "base/string_util.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "storage/gallery_db.h"

namespace gallery {
namespace {

constexpr char kChecked[] = "checked=\"checked\"";
constexpr char kHidden[] = "style=\"display: none\"";

// An item shown and ticked when its filter is on, else hidden and unticked.
void show_item(std::string* page, const std::string& use, const char* item_marker,
               const char* use_marker) {
  // Just the exact text "on" counts as on; an empty or other value hides the item. Both branches
  // fill both markers, so neither is left in the page.
  if (use == "on") {
    fill_markup(page, item_marker, "");
    fill_markup(page, use_marker, kChecked);
  } else {
    fill_markup(page, item_marker, kHidden);
    fill_markup(page, use_marker, "");
  }
}

}  // namespace

// Looks up each id by text comparison in `tags`, so the output follows the order of `ids`, and an
// id without a tag is dropped. With ids "~~3~~,9" and tags 7 and 3, the result is one item, for
// tag 3.
std::string tag_selector_items(const std::string& ids, const std::vector<TagRecord>& tags) {
  std::vector<std::string> items;
  split_string(",", true, "", &items, ids);
  std::string out;
  for (std::string item : items) {
    trim_chars("~", &item);
    for (const TagRecord& tag : tags) {
      if (tag.id != item) continue;
      std::string text =
          "{&quot;name&quot;:&quot;{$name}&quot;,&quot;id&quot;:&quot;~~{$id}~~&quot;}";
      // The name sits inside a JSON string inside an attribute: escaped for
      // the script string first, then for the attribute.
      fill_text(&text, "{$name}", escape_js_string(tag.name), TextContext::kAttribute);
      fill_text(&text, "{$id}", tag.id, TextContext::kAttribute);
      if (!out.empty()) out += ",";
      out += text;
      // One item per listed id, even if `tags` holds that tag twice.
      break;
    }
  }
  return out;
}

int render_batch_filter_form(BatchManagerState* state, std::string filter_value,
                             std::string* page) {
  // A reference: the prefilter is stored through it, and what settle_search leaves in the state is
  // read back through it.
  BatchFilter& f = state->filter;
  const std::string& form = state->posted_form;

  // 1. The predefined-filter item.
  if (filter_value == "tag" || filter_value == "album" ||
      (!form.empty() && query_value("filter_prefilter_use=", form).empty())) {
    // A stored form without filter_prefilter_use= means the box was unticked, since browsers do
    // not send unticked boxes.
    fill_markup(page, "o='filter_prefilter'", "style=\"display:none\"");
    fill_markup(page, "g='filter_prefilter'", "");
    fill_markup(page, "o='filter_prefilter_use'", "");
  } else {
    fill_markup(page, "o='filter_prefilter'", "");
    fill_markup(page, "g='filter_prefilter'", "disabled=\"disabled\"");
    fill_markup(page, "o='filter_prefilter_use'", kChecked);
  }

  // 2, 3. The prefilter, its option and the links that go with it.
  f.filter_prefilter = settle_prefilter(*state, filter_value);
  const std::string& pre = f.filter_prefilter;
  fill_markup(page, "o='empty_caddie'", pre == "caddie" ? "" : kHidden);
  fill_markup(page, "o='delete_orphans'", pre == "no_album" ? "" : kHidden);
  std::string prefilter;
  language_store().get_snippet("prefilter", &prefilter);
  // Stands unless the loop finds the prefilter in its list and clears it, so just one option is
  // selected.
  const char* chosen = "g='last_import'";
  for (const char* name : {"all_photos", "favorites", "no_tag", "caddie", "no_album"}) {
    if (pre == name) {
      chosen = nullptr;
      fill_markup(&prefilter, std::string("g='") + name + "'", "selected=\"selected\"");
      break;
    }
  }
  if (chosen) fill_markup(&prefilter, chosen, "selected=\"selected\"");
  // The chosen option's marker has been replaced by now, so this empties just the others. Run
  // earlier, it would remove the marker to be selected.
  for (const char* marker : {"g='duplicates'", "g='all_photos'", "g='favorites'", "g='last_import'",
                             "g='caddie'", "g='no_tag'", "g='no_album'"})
    fill_markup(&prefilter, marker, "");
  fill_markup(page, "{$prefilter}", prefilter);

  // 4. Albums: one quoted item holding the whole comma list.
  if (f.filter_category_use == "on") {
    fill_markup(page, "o='filter_category'", "");
    fill_markup(page, "{$category_value}",
                "&quot;" + escape_for(f.filter_category, TextContext::kAttribute) + "&quot;");
    fill_markup(page, "o='filter_category_use'", kChecked);
  } else {
    fill_markup(page, "o='filter_category_use'", "");
    fill_markup(page, "o='filter_category'", kHidden);
    fill_markup(page, "{$category_value}", "");
  }
  fill_markup(page, "o='filter_category_recursive'",
              f.filter_category_recursive == "on" ? kChecked : "");

  // 5. Tags, as the items of the tag selector.
  if (f.filter_tags_use == "on") {
    // Only the tags the filter names.
    std::vector<std::string> items;
    split_string(",", true, "", &items, f.filter_tags);
    // The look-up takes bare ids: "~~3~~,~~7~~" becomes "3,7".
    std::string ids;
    for (std::string item : items) {
      trim_chars("~", &item);
      if (!ids.empty()) ids += ",";
      ids += item;
    }
    std::vector<TagRecord> tags;
    if (!ids.empty()) gallery_db().get_tags(ids, &tags);
    fill_markup(page, "o='filter_tags_use'", kChecked);
    fill_markup(page, "{$tag_value}", tag_selector_items(f.filter_tags, tags));
    fill_markup(page, "o='filter_tags'", "");
  } else {
    fill_markup(page, "o='filter_tags_use'", "");
    fill_markup(page, "{$tag_value}", "");
    fill_markup(page, "o='filter_tags'", kHidden);
  }

  // 6. Tag mode.
  if (f.tag_mode == "AND") {
    fill_markup(page, "o='tag_mode_and'", kChecked);
    fill_markup(page, "o='tag_mode_or'", "");
  } else {
    // OR is the choice for an empty tag_mode and for everything but "AND".
    fill_markup(page, "o='tag_mode_and'", "");
    fill_markup(page, "o='tag_mode_or'", kChecked);
  }

  // 7. The text search.
  settle_search(state);
  // Reads what settle_search has just left in the filter, so it cannot move above that call.
  show_item(page, f.filter_search_use, "o='filter_search'", "o='filter_search_use'");
  fill_text(page, "{$search_q}", f.q, TextContext::kAttribute);

  // 8. The range filters; their sliders come from the slider reply.
  show_item(page, f.filter_dimension_use, "o='filter_dimension'", "o='filter_dimension_use'");
  show_item(page, f.filter_filesize_use, "o='filter_filesize'", "o='filter_filesize_use'");
  show_item(page, f.filter_createdate_use, "o='filter_createdate'", "o='filter_createdate_use'");
  show_item(page, f.filter_postdate_use, "o='filter_postdate'", "o='filter_postdate_use'");
  return 0;
}

}  // namespace gallery
