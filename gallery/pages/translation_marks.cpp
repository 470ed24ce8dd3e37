/*
 * Finds marks in template text and swaps each for its translation. One scanner, scan_marks, serves
 * both uses: collect_translation_marks keeps the keys, while translate_marks copies the plain text
 * between marks and puts resolve's answer in place of each. The result grows in a separate string
 * while the original is scanned, so inserted text cannot form a new mark.
 */
#include "pages/translation_marks.h"

#include "base/string_util.h"
#include "pages/language_store.h"

namespace gallery {
namespace {

constexpr std::string_view kTranslateWord = "|@translate";

struct Mark {
  size_t begin;  // the "{"
  size_t end;    // one past the "}"
  std::string key;
};

// Calls visit(mark) for each mark of `text`, left to right.
template <typename Visit>
void scan_marks(std::string_view text, Visit visit) {
  size_t open = std::string_view::npos;  // the last "{" not used by a mark
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      open = i;
    } else if (text[i] == '}' && open != std::string_view::npos) {
      std::string_view inside = text.substr(open + 1, i - open - 1);
      // For {'Home'|@translate} the text inside is 'Home'|@translate, so word is 6 and the key
      // becomes {'Home'}. A "}" that completes no mark leaves open as it was, so a later "}" can
      // still pair with the same "{".
      size_t word = inside.find(kTranslateWord);
      if (word != std::string_view::npos && word > 0 &&
          word + kTranslateWord.size() == inside.size()) {
        std::string key = "{";
        key.append(inside.substr(0, word));
        key.push_back('}');
        visit(Mark{open, i + 1, std::move(key)});
        open = std::string_view::npos;
      }
    }
  }
}

std::string resolve(const std::string& key, std::string_view number_arg,
                    std::string_view text_arg) {
  std::string result;
  if (!language_store().find_translation(key, &result) || result.empty()) result = key;
  trim_left_chars("{'", &result);
  trim_right_chars("'}", &result);
  if (!number_arg.empty()) replace_first("%d", number_arg, &result);
  if (!text_arg.empty()) replace_first("%s", text_arg, &result);
  return result;
}

}  // namespace

std::vector<std::string> collect_translation_marks(std::string_view text) {
  std::vector<std::string> keys;
  scan_marks(text, [&](Mark mark) { keys.push_back(std::move(mark.key)); });
  return keys;
}

bool translate_marks(std::string* text, std::string_view number_arg, std::string_view text_arg) {
  std::string out;
  size_t copied = 0;
  scan_marks(*text, [&](const Mark& mark) {
    if (copied == 0) out.reserve(text->size());
    out.append(*text, copied, mark.begin - copied);
    out.append(resolve(mark.key, number_arg, text_arg));
    copied = mark.end;
  });
  // A mark's end is above 0, so copied still being 0 proves that none was visited and the text can
  // stay as it is.
  if (copied == 0) return true;  // no mark
  out.append(*text, copied, std::string::npos);
  text->swap(out);
  return true;
}

std::string translated(const char* mark) {
  std::string text = mark;
  translate_marks(&text);
  return text;
}

}  // namespace gallery
