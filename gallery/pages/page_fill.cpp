/*
 * Puts values into a page by replacing placeholders in place. The text variants escape a value for
 * its destination and pass it to the markup variants, which insert it unchanged.
 */
#include "pages/page_fill.h"

#include <algorithm>
#include <functional>

#include "base/string_util.h"

namespace gallery {

std::string escape_for(std::string_view text, TextContext context) {
  switch (context) {
    case TextContext::kHtml: return escape_html_text(text);
    case TextContext::kAttribute: return escape_html_attribute(text);
    case TextContext::kUrlComponent: return escape_url_component(text);
    case TextContext::kScriptString: return escape_js_string(text);
  }
  // Reached only by a value that is none of the enumerators; it is escaped as element content.
  return escape_html_text(text);
}

void fill_markup(std::string* page, std::string_view placeholder, std::string_view markup) {
  // An empty placeholder would match at position 0 and put the markup at the front of the page.
  if (placeholder.empty()) return;
  size_t at = page->find(placeholder);
  if (at != std::string::npos) page->replace(at, placeholder.size(), markup);
}

void fill_slot(std::string* page, std::string_view slot, std::string_view markup) {
  if (slot.empty()) return;
  // The last occurrence is the first of the reversed slot in the reversed page.
  const auto found = std::search(page->rbegin(), page->rend(),
                                 std::boyer_moore_horspool_searcher(slot.rbegin(), slot.rend()));
  if (found == page->rend()) return;
  // The reverse match starts at the slot's last character, so the slot's length is added to reach
  // its first: for "{x}" in "ab{x}cd" the match is at 2, 2 + 3 = 5, and the slot begins at 7 - 5 =
  // 2.
  const size_t from_end = static_cast<size_t>(found - page->rbegin()) + slot.size();
  page->replace(page->size() - from_end, slot.size(), markup);
}

void fill_markup_all(std::string* page, std::string_view placeholder, std::string_view markup) {
  // An empty placeholder would match at the same position again and again, and the loop below
  // would not end.
  if (placeholder.empty()) return;
  size_t at = page->find(placeholder);
  if (at == std::string::npos) return;
  // One pass into a new text; the inserted markup is never searched again.
  std::string out;
  out.reserve(page->size());
  size_t done = 0;
  while (at != std::string::npos) {
    out.append(*page, done, at - done);
    out.append(markup);
    done = at + placeholder.size();
    at = page->find(placeholder, done);
  }
  out.append(*page, done, std::string::npos);
  page->swap(out);
}

void fill_text(std::string* page, std::string_view placeholder, std::string_view text,
               TextContext context) {
  // Spares the escaping when there is no place for the result.
  if (page->find(placeholder) == std::string::npos) return;
  fill_markup(page, placeholder, escape_for(text, context));
}

void fill_text_all(std::string* page, std::string_view placeholder, std::string_view text,
                   TextContext context) {
  if (page->find(placeholder) == std::string::npos) return;
  fill_markup_all(page, placeholder, escape_for(text, context));
}

}  // namespace gallery
