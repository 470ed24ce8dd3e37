#include "pages/language_store.h"

#include <tinyxml.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "base/pinyin_table.h"
#include "base/string_util.h"
#include "base/utf8_codec.h"
#include "pages/template_loader.h"
#include "platform/root_folder.h"

namespace gallery {
namespace {

constexpr char kDefaultLanguage[] = "en";
constexpr size_t kMaxLanguageCodeLength = 16;

// ---- language files ----

// Language files taken over from an outside gallery project carry its name in
// their texts; the pages never show it.
constexpr char kOutsideProjectName[] = "Fernpix";

// The word goes with the one blank that sets it apart: blank-word-blank,
// word-blank and blank-word each leave one blank, a bare word leaves nothing.
// Case-sensitive, over the whole text, keys included.
void remove_outside_project_name(std::string* text) {
  const std::string word = kOutsideProjectName;
  replace_all(" " + word + " ", " ", text);
  replace_all(word + " ", " ", text);
  replace_all(" " + word, " ", text);
  replace_all(word, "", text);
}

// The whole file template/locales/<code>.properties, cleaned of the outside
// project's name, or "" when it cannot be read. Only codes that pass
// is_known_language_code become a path.
std::string read_language_file(const std::string& code) {
  if (!is_known_language_code(code)) return {};
  const std::string root = platform::root_folder();
  if (root.empty()) return {};
  std::ifstream in(root + "/template/locales/" + code + ".properties", std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  remove_outside_project_name(&text);
  return text;
}

// One token of a language-file line: a quoted text (escapes decoded), one of
// the characters [ ] = ; or a run of other non-blank characters.
struct Token {
  enum Kind { kQuoted, kPunct, kWord } kind;
  std::string text;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool starts_comment(std::string_view text, size_t i) {
  return text[i] == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*');
}

bool token_is(const Token& t, Token::Kind kind, std::string_view text) {
  return t.kind == kind && t.text == text;
}

// $lang [ 'key' ] = 'text' followed by any number of ";".
void take_line(const std::vector<Token>& line, TranslationMap* map) {
  if (line.size() < 6) return;
  if (!token_is(line[0], Token::kWord, "$lang") || !token_is(line[1], Token::kPunct, "[") ||
      line[2].kind != Token::kQuoted || !token_is(line[3], Token::kPunct, "]") ||
      !token_is(line[4], Token::kPunct, "=") || line[5].kind != Token::kQuoted)
    return;
  for (size_t i = 6; i < line.size(); ++i) {
    if (!token_is(line[i], Token::kPunct, ";")) return;
  }
  (*map)["{'" + line[2].text + "'}"] = line[5].text;
}

}  // namespace

void parse_language_text(std::string_view text, TranslationMap* map) {
  std::vector<Token> line;
  bool line_ok = true;
  auto end_line = [&]() {
    if (line_ok) take_line(line, map);
    line.clear();
    line_ok = true;
  };
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      end_line();
      ++i;
    } else if (is_blank(c)) {
      ++i;
    } else if (starts_comment(text, i)) {
      if (text[i + 1] == '/') {
        i = text.find('\n', i);  // the line break itself ends the line
        if (i == std::string_view::npos) i = n;
      } else {
        size_t close = text.find("*/", i + 2);
        i = close == std::string_view::npos ? n : close + 2;
      }
    } else if (c == '\'' || c == '"') {
      // A quoted text ends at its own quote; one left open at the line's end
      // spoils the line.
      std::string value;
      size_t j = i + 1;
      while (j < n && text[j] != c && text[j] != '\n') {
        if (text[j] == '\\' && j + 1 < n && (text[j + 1] == c || text[j + 1] == '\\')) {
          value.push_back(text[j + 1]);
          j += 2;
        } else {
          if (text[j] != '\r') value.push_back(text[j]);
          ++j;
        }
      }
      if (j < n && text[j] == c) {
        line.push_back({Token::kQuoted, std::move(value)});
        i = j + 1;
      } else {
        line_ok = false;
        i = j;
      }
    } else if (c == '[' || c == ']' || c == '=' || c == ';') {
      line.push_back({Token::kPunct, std::string(1, c)});
      ++i;
    } else {
      size_t j = i;
      while (j < n && !is_blank(text[j]) && text[j] != '\n' && text[j] != '\'' && text[j] != '"' &&
             text[j] != '[' && text[j] != ']' && text[j] != '=' && text[j] != ';' &&
             !starts_comment(text, j))
        ++j;
      line.push_back({Token::kWord, std::string(text.substr(i, j - i))});
      i = j;
    }
  }
  end_line();
}

bool is_known_language_code(std::string_view code) {
  if (code.empty() || code.size() > kMaxLanguageCodeLength) return false;
  for (char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// ---- the store ----

int LanguageStore::set_language(std::string code) {
  int result = 0;
  if (code.empty()) code = kDefaultLanguage;
  if (!is_known_language_code(code)) {
    code = kDefaultLanguage;
    result = 1;
  }
  if (code == language_) return result;
  TranslationMap fresh;
  parse_language_text(read_language_file(code), &fresh);
  translations_.swap(fresh);
  language_ = std::move(code);
  return result;
}

bool LanguageStore::find_translation(std::string_view key, std::string* text) const {
  auto it = translations_.find(key);
  if (it == translations_.end()) return false;
  *text = it->second;
  return true;
}

namespace {

// Every <lang> element below `node`, in document order.
void collect_lang_elements(const TiXmlNode* node, std::vector<const TiXmlElement*>* out) {
  for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
    const TiXmlElement* element = child->ToElement();
    if (element && element->ValueStr() == "lang") out->push_back(element);
    collect_lang_elements(child, out);
  }
}

// The text (or CDATA section, verbatim) that an element starts with; "" when
// it starts with anything else or is empty.
std::string element_text(const TiXmlElement* element) {
  const TiXmlNode* first = element->FirstChild();
  const TiXmlText* text = first ? first->ToText() : nullptr;
  return text ? text->ValueStr() : std::string();
}

}  // namespace

int LanguageStore::load_snippet_file(uint16_t id, const platform::ResourceTable& table) {
  const platform::EmbeddedResource* resource = platform::find_resource(id, table);
  if (!resource) return 1;
  if (loaded_files_.count(resource)) return 0;
  std::string text;
  read_text_source(id, table, &text);
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) return 1;
  std::vector<const TiXmlElement*> entries;
  collect_lang_elements(&document, &entries);
  for (const TiXmlElement* entry : entries) {
    std::string snippet_id;
    std::string snippet_text;
    for (const TiXmlElement* child = entry->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
      if (child->ValueStr() == "id") snippet_id = element_text(child);
      if (child->ValueStr() == "templ") snippet_text = element_text(child);
    }
    snippets_.emplace(std::move(snippet_id), std::move(snippet_text));
  }
  loaded_files_.insert(resource);
  return 0;
}

int LanguageStore::get_snippet(std::string_view id, std::string* out) const {
  auto it = snippets_.find(id);
  if (it != snippets_.end()) *out = it->second;
  return 0;
}

LanguageStore& language_store() {
  static LanguageStore store;
  return store;
}

std::string snippet(std::string_view id) {
  std::string text;
  language_store().get_snippet(id, &text);
  return text;
}

// ---- initials ----

std::string pinyin_initials(std::wstring_view text, std::string* out) {
  out->clear();
  size_t kept = 0;  // start of the run of characters written as UTF-8
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = static_cast<char32_t>(text[i]);
    if (c < kPinyinFirst || c > kPinyinLast) continue;
    const char letter = kPinyinInitials[c - kPinyinFirst];
    if (letter == 0) continue;
    out->append(wide_to_utf8(text.substr(kept, i - kept)));
    out->push_back(letter);
    kept = i + 1;
  }
  out->append(wide_to_utf8(text.substr(kept)));
  return *out;
}

}  // namespace gallery
