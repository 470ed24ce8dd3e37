/*
 * Builds the advanced-search form, filled with the criteria last used, and decides when the index
 * page shows it. render_search_page fills the template but hands the album menu and the long tag
 * and album lists back separately, leaving slots for the two lists. compose_search_page adds the
 * title, translates the page and only then inserts the menus and lists, so the translation pass
 * does not walk them. That order has to be kept: inserting the lists earlier would expose tag and
 * album names to translation. The criteria are only read here.
 */
#include "site/search/search_page.h"

#include <map>
#include <vector>

#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/page_helpers.h"
#include "pages/page_title.h"
#include "pages/resource_ids.h"
#include "pages/tag_menubar.h"
#include "pages/template_loader.h"
#include "pages/translation_marks.h"
#include "site/index_frame.h"
#include "storage/author_list.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"

namespace gallery {
namespace {

// The trailing space keeps this apart from an attribute that follows the marker in the template.
constexpr char kChecked[] = "checked=\"checked\" ";
constexpr char kSelected[] = "selected=\"selected\"";
constexpr char kHidden[] = "style=\"display:none;\"";
// Where the lists go; escaped text never holds "<", so each slot is the
// form's own.
constexpr char kTagListSlot[] = "<!--tag options-->";
constexpr char kAlbumListSlot[] = "<!--album options-->";

void check(std::string* page, const char* marker, bool on) {
  fill_markup(page, marker, on ? kChecked : "");
}

// <option value="{$id}" {$sel}>{$name} ({$str_photo})</option>
std::string counted_option(const std::string& value, const std::string& name, bool selected,
                           int count, const PhotoCountTexts& counts) {
  std::string option = "<option value=\"{$id}\" {$sel}>{$name} ({$str_photo})</option>";
  std::string photos;
  counts.text(&photos, count);
  // The same text may serve as value and as name, as it does for authors, yet each place needs its
  // own escaping: a quote would end the attribute, a "<" would start a tag.
  fill_text(&option, "{$id}", value, TextContext::kAttribute);
  fill_markup(&option, "{$sel}", selected ? kSelected : "");
  fill_text(&option, "{$name}", name, TextContext::kHtml);
  fill_markup(&option, "{$str_photo}", photos);
  return option;
}

std::string tag_options(const SearchCriteria& criteria, const PhotoCountTexts& counts, bool* any) {
  std::string options;
  *any = false;
  for (const TagRecord& tag : gallery_state().cached_tags()) {
    // Tags without images get no option. If none remains, *any stays false and the caller hides
    // the whole tag row.
    if (tag.nb <= 0) continue;
    *any = true;
    options += counted_option(tag.id, tag.name, id_in_list(tag.id, criteria.tags), tag.nb, counts);
  }
  return options;
}

// Each album named by the path of names of its uppercats: "Travel/Sea".
std::string album_options(const SearchCriteria& criteria) {
  std::vector<CategoryRecord> albums;
  gallery_db().get_order_categories("a.uppercats", &albums);
  // Holds pointers to the names inside albums, so that vector must not be changed or reordered
  // while the map is in use.
  std::map<std::string, const std::string*> names;
  for (const CategoryRecord& album : albums) names.emplace(album.id, &album.name);
  std::string options;
  for (const CategoryRecord& album : albums) {
    std::string path;
    size_t begin = 0;
    // The "<=" lets the last part through: after it, end is the text's size and begin becomes size
    // + 1, which ends the loop. For "3, 12" with the names Travel and Sea, the parts "3" and " 12"
    // build "Travel/Sea/", and the closing slash is removed afterwards.
    while (begin <= album.uppercats.size()) {
      size_t end = album.uppercats.find(',', begin);
      if (end == std::string::npos) end = album.uppercats.size();
      std::string id = album.uppercats.substr(begin, end - begin);
      const size_t first = id.find_first_not_of(' ');
      const size_t last = id.find_last_not_of(' ');
      // A part of blanks only has no first character to start from; substr would throw on npos, so
      // it becomes "" and is skipped.
      id = first == std::string::npos ? "" : id.substr(first, last - first + 1);
      if (!id.empty()) {
        const auto found = names.find(id);
        // An id without an album in the list adds nothing, which leaves the path shorter rather
        // than with a gap.
        if (found != names.end()) path += *found->second + "/";
      }
      begin = end + 1;
    }
    while (!path.empty() && path.back() == '/') path.pop_back();
    std::string option = "<option value=\"{$id}\"  {$sel} >{$name}</option>";
    fill_text(&option, "{$id}", album.id, TextContext::kAttribute);
    fill_markup(&option, "{$sel}", id_in_list(album.id, criteria.cat) ? kSelected : "");
    fill_text(&option, "{$name}", path, TextContext::kHtml);
    options += option;
  }
  return options;
}

std::string author_options(const SearchCriteria& criteria, const PhotoCountTexts& counts,
                           bool* any) {
  const std::map<std::string, int> authors = gallery_state().cached_authors();
  const std::vector<std::string> chosen = split_author_names(criteria.authors);
  std::string options;
  *any = false;
  for (const auto& [author, count] : authors) {
    // An empty name gets no option and does not count as an author, so a gallery with nothing else
    // hides the author row.
    if (author.empty()) continue;
    *any = true;
    bool selected = false;
    // Whole names are compared instead of using id_in_list, because an author's name may contain a
    // comma.
    for (const std::string& name : chosen) selected = selected || name == author;
    options += counted_option(author, author, selected, count, counts);
  }
  return options;
}

}  // namespace

// Leaves the page unfinished: the title marker, the translation marks and the two list slots are
// still in it, and the caller has to deal with them in the order compose_search_page follows.
int render_search_page(IndexQuery query, std::string /*unused*/, std::string* out,
                       std::string* album_menu, SearchLists* lists) {
  GalleryState& state = gallery_state();
  const SearchCriteria c = state.criteria;
  std::string& page = *out;
  page.clear();
  load_template(kSearchTemplate, &page);
  fill_text(&page, "{$GALLERY_TITLE}", state.title, TextContext::kHtml);
  fill_markup(&page, "{$search_rules}", "");
  // shows_search_form admits a "q" query to the form only when no criterion is active; this text
  // sets that case apart from a form opened with "1".
  fill_markup(&page, "{$search_errors}", query.search == "q" ? snippet("search_errors") : "");
  std::string banner = snippet("pagebanner");
  fill_text(&banner, "{$gallery_title}", state.title, TextContext::kHtml);
  fill_markup(&page, "{$page_banner}", banner);

  std::string menubar;
  // The album menu is returned apart from the menubar and passed on to the caller, which inserts
  // it after translation.
  render_index_menubar(query, &menubar, album_menu);
  fill_markup(&page, "{$menubar}", menubar);

  fill_text(&page, "{$search_allwords}", c.search_allwords, TextContext::kAttribute);
  check(&page, "o='search_in_name'", c.search_in_name == "1");
  check(&page, "o='search_in_file'", c.search_in_file == "1");
  check(&page, "o='search_in_comment'", c.search_in_comment == "1");
  check(&page, "o='search_in_tags'", c.search_in_tags == "1");
  check(&page, "o='subcats'", c.subcats == "1");

  // Any value but "date_available", an empty one included, selects the creation date. Each box
  // takes the opposite of the other, so exactly one is checked and only its date fields are
  // visible.
  const bool posting = c.date_type == "date_available";
  check(&page, "o='date_available'", posting);
  check(&page, "o='date_creation'", !posting);
  fill_markup(&page, "o='createdate_li'", posting ? kHidden : "");
  fill_markup(&page, "o='postdate_li'", posting ? "" : kHidden);

  // The two switches fall back differently when unset: tags to "AND", words to "OR".
  const bool any_tag_mode = c.tag_mode == "OR";
  check(&page, "o='tag_mode_or'", any_tag_mode);
  check(&page, "o='tag_mode_and'", !any_tag_mode);
  const bool all_words = c.mode == "AND";
  check(&page, "o='mode_and'", all_words);
  check(&page, "o='mode_or'", !all_words);

  // Translated once for the 25,000 counts of a large gallery.
  const PhotoCountTexts counts;
  bool any_tag = false;
  // The options go to the caller, and the page gets only a short slot in their place; any_tag
  // tells whether the row is worth showing.
  lists->tags = tag_options(c, counts, &any_tag);
  fill_markup(&page, "g='tags'", any_tag ? "" : kHidden);
  fill_markup(&page, "{$tag_opt}", kTagListSlot);
  lists->albums = album_options(c);
  fill_markup(&page, "{$category_opt}", kAlbumListSlot);
  bool any_author = false;
  const std::string authors = author_options(c, counts, &any_author);
  fill_markup(&page, "g='author'", any_author ? "" : kHidden);
  fill_markup(&page, "{$author_opt}", authors);
  return 0;
}

// Call it after translate_marks and while both slots are still in the page.
void put_search_lists(std::string* page, const SearchLists& lists) {
  // Both slots stand near the page's end, where the search for them starts;
  // the earlier one first, so that the search for it passes the later slot
  // rather than its list.
  fill_slot(page, kTagListSlot, lists.tags);
  fill_slot(page, kAlbumListSlot, lists.albums);
}

bool shows_search_form(const IndexQuery& query) {
  // A "q" query normally shows results; it returns to the form when parse_search_form stored "0"
  // because nothing was chosen.
  return query.search == "1" || (query.search == "q" && gallery_state().criteria.active == "0");
}

void compose_search_page(const IndexQuery& query, PageReply* reply) {
  std::string page;
  std::string album_menu;
  SearchLists lists;
  render_search_page(query, "", &page, &album_menu, &lists);
  std::string title;
  build_page_title(&title, "index.html", query, "", 0);
  // Filled in before the translation, so that marks within the title are resolved along with the
  // page's own.
  fill_markup(&page, "{$title}", title);
  // The last pass over the page's text: the menus and lists inserted below keep their names
  // exactly as stored.
  translate_marks(&page);
  std::string tags;
  tag_menubar_all(&tags);
  // The page grows once; the lists' slots are found from its end, so the
  // menus near its start go in first.
  page.reserve(page.size() + album_menu.size() + tags.size() + lists.tags.size() +
               lists.albums.size());
  put_menus(&page, album_menu, tags);
  put_search_lists(&page, lists);
  reply->body = std::move(page);
  reply->content_type = "text/html";
}

}  // namespace gallery
