// Translation marks in template text: {'English text'|@translate}, resolved
// through the current language's translations.
//
// A mark ends at a "}" and starts at the last "{" before it; the text between
// must end with its first "|@translate", with something before it. The mark's
// key is the mark without "|@translate" ({'Home'|@translate} has the key
// {'Home'}). Anything else, a lone "|@translate" included, is plain text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gallery {

// The keys of the marks of `text`, one per mark, in document order.
std::vector<std::string> collect_translation_marks(std::string_view text);

// Replaces each mark of *text, where it stands, in one pass: by the key's
// translation, or by the key itself when there is none or it is empty; then
// leading "{" and "'" and trailing "'" and "}" are trimmed from it, and its
// first "%d" becomes `number_arg` and its first "%s" `text_arg` (an empty
// argument leaves the placeholder alone). Text outside marks, and what a
// replacement inserts, is never searched. Returns true.
bool translate_marks(std::string* text, std::string_view number_arg = {},
                     std::string_view text_arg = {});

// The text `mark` (a template text holding marks) with its marks translated.
std::string translated(const char* mark);

}  // namespace gallery
