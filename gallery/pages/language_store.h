// The process-wide holder of everything language-dependent in the page
// framework: the translations of the current language, read from
// template/locales/<code>.properties below the root folder, and the named
// HTML snippets, read once from the snippet files compiled into the library.
//
// Requests are serialised by the library's request mutex, so the store has no
// lock of its own. Lookups copy their result: nothing handed out points into
// the translation map, which a language switch replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/resource_table.h"

namespace gallery {

// Key ({'English text'}) -> translated text.
using TranslationMap = std::map<std::string, std::string, std::less<>>;

// The translations and snippets of the language shown.
// Threads: only requests that hold the request mutex (base/request_lock.h) call it.
class LanguageStore {
 public:
  // Switches the translations to language `code`; "" means "en". Setting the
  // current code again reads nothing. A code that is_known_language_code
  // refuses never reaches a file path: English ("en") is used instead, and
  // the result is 1. Otherwise the result is 0. A missing or unreadable file
  // leaves no translations, so every mark shows its English text. The name
  // of the outside gallery project that language files may come from is
  // removed from the whole file before it is read. Snippets are not touched.
  int set_language(std::string code);

  // The code of the current language; "" before the first set_language.
  std::string current_language() const { return language_; }

  // Copies the translation of `key` into *text; false (and *text unchanged)
  // when the current language has none.
  bool find_translation(std::string_view key, std::string* text) const;

  // Adds the snippets of the snippet file `id` of `table`: every <lang>
  // element with its <id> and the CDATA text of its <templ>, the first one
  // of an id winning. A file is read once per process; loading it again
  // adds nothing. Returns 1 when the file is missing or does not parse
  // (nothing is added), else 0.
  int load_snippet_file(uint16_t id,
                        const platform::ResourceTable& table = platform::kGalleryResources);

  // Copies the text of snippet `id` into *out and returns 0; a snippet that
  // is not loaded leaves *out as it was.
  int get_snippet(std::string_view id, std::string* out) const;

  size_t snippet_count() const { return snippets_.size(); }

 private:
  TranslationMap translations_;
  std::string language_;
  std::map<std::string, std::string, std::less<>> snippets_;
  std::set<const platform::EmbeddedResource*> loaded_files_;
};

LanguageStore& language_store();

// The text of snippet `id` in the process-wide store; "" when it is not
// loaded. The one fetch that pages use for their markup.
std::string snippet(std::string_view id);

// Whether `code` may name a language file: 1 to 16 letters, digits, "_" or
// "-" (so never "." or "/"). This is the one check between a language code
// and a file path.
bool is_known_language_code(std::string_view code);

// Reads the text of a language file: lines such as
//   $lang['English text'] = 'translation';
// with blanks between the parts, either quote kind (a backslash escapes that
// quote or a backslash), "//" and "/* */" comments outside quotes, and CR LF
// or LF line ends. Each such line sets map["{'English text'}"]; the last line
// of a repeated key wins. Lines of any other form are skipped.
void parse_language_text(std::string_view text, TranslationMap* map);

// Latin initials of a text: each ideograph U+4E00..U+9FA5 becomes the
// lower-case first letter of its Mandarin reading; every other character,
// and an ideograph without a known reading, is kept as UTF-8. Sets and
// returns *out.
std::string pinyin_initials(std::wstring_view text, std::string* out);

}  // namespace gallery
