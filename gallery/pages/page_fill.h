// The two ways a page builder fills a placeholder ({$name}) of its template.
// The name of the helper shows at each call site what goes in:
//
//   fill_markup(&page, "{$menubar}", snippet);                 trusted markup
//   fill_text(&page, "{$name}", album_name, TextContext::kHtml);  data
//
// Markup is the system's own (templates, snippets, HTML built from them) and
// goes in as it stands. Everything else (request values, stored names and
// comments, file names, EXIF text) goes in as text, escaped for where it
// lands; "{" never survives, so inserted data can form neither a placeholder
// that a later fill would take nor a translation mark.
#pragma once

#include <string>
#include <string_view>

namespace gallery {

enum class TextContext {
  kHtml,          // element content: & < > " ' and { become entities
  kAttribute,     // a quoted attribute value, either quote style: the same set
  kUrlComponent,  // one query value or path segment: percent-encoded
  kScriptString,  // inside a JavaScript string literal: \ and \uXXXX escapes
};

// The text as it is written into that context.
std::string escape_for(std::string_view text, TextContext context);

// Replace the first (or every) occurrence of `placeholder` in *page by
// `markup`, unescaped. A placeholder that is not there leaves *page as is.
void fill_markup(std::string* page, std::string_view placeholder, std::string_view markup);
void fill_markup_all(std::string* page, std::string_view placeholder, std::string_view markup);

// Replaces the last occurrence of `slot` in *page by `markup`: for the
// parts that go into a page of megabytes last, into slots that stand near
// its end. The search runs from the end and skips ahead by the slot's
// length, where fill_markup's stops at each "<" of a comment slot.
void fill_slot(std::string* page, std::string_view slot, std::string_view markup);

// The same with escape_for(text, context) as the replacement.
void fill_text(std::string* page, std::string_view placeholder, std::string_view text,
               TextContext context);
void fill_text_all(std::string* page, std::string_view placeholder, std::string_view text,
                   TextContext context);

}  // namespace gallery
