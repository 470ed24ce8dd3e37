/*
 * Carries a search from the posted form into SearchCriteria and from there back into readable
 * rules. parse_search_form stores the form's values and derives two more from them: cat_all, the
 * albums to search, and active, whether anything limits the search. search_rules_html later reads
 * the same criteria and looks up tag and album names in the gallery state's cached lists. Both
 * sides judge dates alike: a range equal to the reference values whose names end in 0 is no limit.
 * The rules are returned with translation marks still in them, for a later translation pass to
 * resolve.
 */
#include "site/search/search_form.h"

#include <vector>

#include "base/string_util.h"
#include "core/category_tree.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/translation_marks.h"
#include "storage/author_list.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"

namespace gallery {
namespace {

// Replaces the "%s" of *text one after the other by `args`, each search
// going on after the text inserted before it.
void fill_percent_s(std::string* text, const std::vector<std::string>& args) {
  size_t at = 0;
  for (const std::string& arg : args) {
    at = text->find("%s", at);
    // A translation with fewer "%s" than there are args ends the filling here and the surplus is
    // dropped; one with more keeps its last "%s" as they are.
    if (at == std::string::npos) return;
    text->replace(at, 2, arg);
    // Steps over the inserted text, so a posted value that itself contains "%s" is not filled by
    // the next argument.
    at += arg.size();
  }
}

std::string date_rule(const SearchCriteria& c) {
  // Any date_type but "date_creation" is treated as the posting date, the same choice
  // parse_search_form makes when it looks for a narrowed range.
  const bool created = c.date_type == "date_creation";
  const std::string& from = created ? c.createdate_min : c.postdate_min;
  const std::string& to = created ? c.createdate_max : c.postdate_max;
  const std::string& first = created ? c.createdate_min0 : c.postdate_min0;
  const std::string& last = created ? c.createdate_max0 : c.postdate_max0;
  if (from == first && to == last) return "";

  const std::string included = "{'included'|@translate}";
  const std::string from_text = escape_html_text(from);
  const std::string to_text = escape_html_text(to);
  std::string rule;
  std::vector<std::string> args;
  // The order of the tests picks the wording. With a full range of 1 to 9, a choice of 3 to 5
  // reads "between", 1 to 1 "on", 3 to 9 "after" and 1 to 5 "before".
  if (from != first && to != last) {
    rule = created ? "{'created between %s (%s) and %s (%s)'|@translate}"
                   : "{'posted between %s (%s) and %s (%s)'|@translate}";
    args = {from_text, included, to_text, included};
  } else if (from == to) {
    rule = created ? "{'created on %s'|@translate}" : "{'posted on %s'|@translate}";
    args = {from_text};
  } else if (from != first) {
    rule = created ? "{'created after %s (%s)'|@translate}" : "{'posted after %s (%s)'|@translate}";
    args = {from_text, included};
  } else {
    rule =
        created ? "{'created before %s (%s)'|@translate}" : "{'posted before %s (%s)'|@translate}";
    args = {to_text, included};
  }
  // Translated while the "%s" are still in place, because the sentence with them is the text to be
  // looked up; dates filled in first would change it. The 'included' mark among the args enters
  // after this call and so stays a mark in the result.
  translate_marks(&rule);
  fill_percent_s(&rule, args);
  return "<li>" + rule + "</li>";
}

}  // namespace

int parse_search_form(PageRequest request, SearchCriteria* criteria) {
  const std::string& body = request.body;
  if (body.empty()) return 0;
  SearchCriteria& c = *criteria;

  c.posted = "1";
  // Read still encoded and decoded in place on the next line. The switches below are kept as sent,
  // since they are only compared with plain values such as "1" or "AND".
  c.search_allwords = query_value("search_allwords=", body);
  url_decode_form(&c.search_allwords, 0);
  c.mode = query_value("mode=", body);
  c.search_in_name = query_value("search_in_name=", body);
  c.search_in_comment = query_value("search_in_comment=", body);
  c.search_in_file = query_value("search_in_file=", body);
  c.search_in_tags = query_value("search_in_tags=", body);
  // Each chosen author decoded on its own: a "," inside a name (sent as
  // "%2C") stays part of that name.
  std::string raw_authors;
  collect_query_values("authors=", &raw_authors, body);
  std::vector<std::string> authors;
  split_string(",", true, "", &authors, raw_authors);
  for (std::string& author : authors) url_decode_form(&author, 0);
  // split_author_names is the counterpart that takes this text apart again for the rules and for
  // the form's author list; a plain split at "," would break names that contain one.
  c.authors = join_author_names(authors);
  // Tags are ids, so they can be joined first and decoded in one go: an encoded comma merely
  // becomes another separator.
  collect_query_values("tags=", &c.tags, body);
  url_decode_form(&c.tags, 0);
  c.tag_mode = query_value("tag_mode=", body);
  c.date_type = query_value("date_type=", body);
  c.createdate_min = query_value("createdate_min=", body);
  c.createdate_max = query_value("createdate_max=", body);
  c.postdate_min = query_value("postdate_min=", body);
  c.postdate_max = query_value("postdate_max=", body);
  // The reference ends of both ranges: a chosen end equal to its counterpart here means that side
  // is not limited.
  c.createdate_min0 = query_value("createdate_min0=", body);
  c.createdate_max0 = query_value("createdate_max0=", body);
  c.postdate_min0 = query_value("postdate_min0=", body);
  c.postdate_max0 = query_value("postdate_max0=", body);
  collect_query_values("cat=", &c.cat, body);
  c.subcats = query_value("subcats=", body);
  // The page number comes from the address, not the body, and is read only along with a posted
  // form.
  c.page = query_value("page=", request.query);

  // One level of sub-albums, as the form's "search in sub-albums" offers.
  c.cat_all = c.cat;
  // The chosen albums stay alone in cat, which the form and the rules show. With cat "3" and
  // albums 7 and 8 directly below it, cat_all becomes "3,7,8".
  if (c.subcats == "1") {
    // The cached album list holds every album with its place in the tree,
    // which is all the walk needs; reading the albums again would also count
    // the images of each.
    const std::vector<CategoryRecord> albums = gallery_state().cached_categories();
    std::vector<CategoryRecord> below;
    // Collected in full before cat_all grows, so the ids appended in the loop are not walked for
    // albums of their own.
    collect_subcategories(c.cat_all, albums, &below);
    for (const CategoryRecord& album : below) c.cat_all += "," + album.id;
  }

  bool dates_narrowed;
  if (c.date_type == "date_creation") {
    dates_narrowed = c.createdate_min != c.createdate_min0 || c.createdate_max != c.createdate_max0;
  } else {
    dates_narrowed = c.postdate_min != c.postdate_min0 || c.postdate_max != c.postdate_max0;
  }
  // The modes and the fields to search in do not count, since they only shape a search that has
  // another criterion. cat_all starts as cat, so testing it covers the chosen albums as well.
  const bool active = !c.search_allwords.empty() || dates_narrowed || !c.authors.empty() ||
                      !c.tags.empty() || !c.cat_all.empty();
  c.active = active ? "1" : "0";
  return 0;
}

std::string* search_rules_html(std::string* out, SearchCriteria criteria) {
  const SearchCriteria& c = criteria;
  std::string words;
  if (!c.search_allwords.empty()) {
    words = "<li>{'searched words : %s'|@translate}</li>";
    translate_marks(&words, "", escape_html_text(c.search_allwords));
  }

  std::string authors;
  if (!c.authors.empty()) {
    std::string items;
    for (const std::string& name : split_author_names(c.authors)) {
      std::string item = "<li>{$author}</li>";
      fill_text(&item, "{$author}", name, TextContext::kHtml);
      items += item;
    }
    authors = "<li>{'Search for Author'|@translate}<ul>{$authors}</ul></li>";
    fill_markup(&authors, "{$authors}", items);
  }

  std::string tags;
  if (!c.tags.empty()) {
    std::string items;
    // Walks the cached tags rather than the chosen ids, so the names appear in the cache's order
    // and an id without a cached tag gets no line.
    for (const TagRecord& tag : gallery_state().cached_tags()) {
      if (!id_in_list(tag.id, c.tags)) continue;
      std::string item = "<li>{$tag}</li>";
      fill_text(&item, "{$tag}", tag.name, TextContext::kHtml);
      items += item;
    }
    tags = c.tag_mode == "AND" ? "<li>{'All tags'|@translate}<ul>{$tags}</ul></li>"
                               : "<li>{'Any tag'|@translate}<ul>{$tags}</ul></li>";
    fill_markup(&tags, "{$tags}", items);
  }

  std::string albums;
  std::string sub_albums;
  if (!c.cat.empty()) {
    std::string items;
    for (const CategoryRecord& album : gallery_state().cached_categories()) {
      // Tests against cat, not cat_all: albums that joined through the sub-album option are
      // covered by one line below instead of being listed by name.
      if (!id_in_list(album.id, c.cat)) continue;
      std::string item = "<li>{$alb}</li>";
      fill_text(&item, "{$alb}", album.name, TextContext::kHtml);
      items += item;
    }
    albums = "<li>{'Albums'|@translate}<ul>{$albs} </ul></li>";
    fill_markup(&albums, "{$albs}", items);
    if (!c.subcats.empty()) sub_albums = "<li>{'Search in sub-albums'|@translate}</li>";
  }

  const std::string rules =
      "<ul>" + words + authors + tags + date_rule(c) + albums + sub_albums + "</ul>";
  out->clear();
  language_store().get_snippet("search_rules", out);
  // Each value was escaped when its item was built, so the finished list goes in as markup;
  // escaping it here would show its tags as text.
  fill_markup(out, "{$rules}", rules);
  return out;
}

}  // namespace gallery
