/*
 * Turns POSIX locale names into a Windows language id and a first day of the week. For the current
 * user a name is picked from the environment; parse_locale cuts it into language, territory and
 * modifier in a fixed letter case, and find_language matches these against the table. The week
 * goes by territory and needs the language table only when the name has none. Names that match
 * nothing end in a default, not in an error.
 */
#include "platform/ui_language.h"

#include <cstdlib>
#include <string>

#include "platform/ascii_text.h"

namespace gallery::platform {
namespace {

// The low ten bits of an id are the primary language and the bits above them the sublanguage:
// 0x0807 for Swiss German is sublanguage 2 of language 0x07. The texts must keep the letter case
// that parse_locale produces, because find_language compares them exactly.
struct LanguageRow {
  const char* language;   // ISO 639 code, lower case
  const char* territory;  // ISO 3166 code, upper case
  const char* modifier;   // "" or the @modifier that selects the row
  uint16_t id;
};

// The first row of each language is its default: the one used for the bare
// language and for a territory the table does not list.
// clang-format off
constexpr LanguageRow kLanguages[] = {
    {"af", "ZA", "", 0x0436}, {"am", "ET", "", 0x045E},
    {"ar", "SA", "", 0x0401}, {"ar", "IQ", "", 0x0801}, {"ar", "EG", "", 0x0C01},
    {"ar", "LY", "", 0x1001}, {"ar", "DZ", "", 0x1401}, {"ar", "MA", "", 0x1801},
    {"ar", "TN", "", 0x1C01}, {"ar", "OM", "", 0x2001}, {"ar", "YE", "", 0x2401},
    {"ar", "SY", "", 0x2801}, {"ar", "JO", "", 0x2C01}, {"ar", "LB", "", 0x3001},
    {"ar", "KW", "", 0x3401}, {"ar", "AE", "", 0x3801}, {"ar", "BH", "", 0x3C01},
    {"ar", "QA", "", 0x4001},
    {"az", "AZ", "", 0x042C}, {"be", "BY", "", 0x0423}, {"bg", "BG", "", 0x0402},
    {"bn", "IN", "", 0x0445}, {"bn", "BD", "", 0x0845},
    {"bs", "BA", "", 0x141A}, {"ca", "ES", "", 0x0403}, {"cs", "CZ", "", 0x0405},
    {"cy", "GB", "", 0x0452}, {"da", "DK", "", 0x0406},
    {"de", "DE", "", 0x0407}, {"de", "CH", "", 0x0807}, {"de", "AT", "", 0x0C07},
    {"de", "LU", "", 0x1007}, {"de", "LI", "", 0x1407},
    {"el", "GR", "", 0x0408},
    {"en", "US", "", 0x0409}, {"en", "GB", "", 0x0809}, {"en", "AU", "", 0x0C09},
    {"en", "CA", "", 0x1009}, {"en", "NZ", "", 0x1409}, {"en", "IE", "", 0x1809},
    {"en", "ZA", "", 0x1C09}, {"en", "JM", "", 0x2009}, {"en", "BZ", "", 0x2809},
    {"en", "TT", "", 0x2C09}, {"en", "ZW", "", 0x3009}, {"en", "PH", "", 0x3409},
    {"en", "IN", "", 0x4009}, {"en", "MY", "", 0x4409}, {"en", "SG", "", 0x4809},
    {"es", "ES", "", 0x0C0A}, {"es", "MX", "", 0x080A}, {"es", "GT", "", 0x100A},
    {"es", "CR", "", 0x140A}, {"es", "PA", "", 0x180A}, {"es", "DO", "", 0x1C0A},
    {"es", "VE", "", 0x200A}, {"es", "CO", "", 0x240A}, {"es", "PE", "", 0x280A},
    {"es", "AR", "", 0x2C0A}, {"es", "EC", "", 0x300A}, {"es", "CL", "", 0x340A},
    {"es", "UY", "", 0x380A}, {"es", "PY", "", 0x3C0A}, {"es", "BO", "", 0x400A},
    {"es", "SV", "", 0x440A}, {"es", "HN", "", 0x480A}, {"es", "NI", "", 0x4C0A},
    {"es", "PR", "", 0x500A}, {"es", "US", "", 0x540A},
    {"et", "EE", "", 0x0425}, {"eu", "ES", "", 0x042D}, {"fa", "IR", "", 0x0429},
    {"fi", "FI", "", 0x040B}, {"fil", "PH", "", 0x0464}, {"fo", "FO", "", 0x0438},
    {"fr", "FR", "", 0x040C}, {"fr", "BE", "", 0x080C}, {"fr", "CA", "", 0x0C0C},
    {"fr", "CH", "", 0x100C}, {"fr", "LU", "", 0x140C}, {"fr", "MC", "", 0x180C},
    {"ga", "IE", "", 0x083C}, {"gl", "ES", "", 0x0456}, {"gu", "IN", "", 0x0447},
    {"he", "IL", "", 0x040D}, {"hi", "IN", "", 0x0439}, {"hr", "HR", "", 0x041A},
    {"hu", "HU", "", 0x040E}, {"hy", "AM", "", 0x042B}, {"id", "ID", "", 0x0421},
    {"is", "IS", "", 0x040F}, {"it", "IT", "", 0x0410}, {"it", "CH", "", 0x0810},
    {"ja", "JP", "", 0x0411}, {"ka", "GE", "", 0x0437}, {"kk", "KZ", "", 0x043F},
    {"km", "KH", "", 0x0453}, {"kn", "IN", "", 0x044B}, {"ko", "KR", "", 0x0412},
    {"ky", "KG", "", 0x0440}, {"lo", "LA", "", 0x0454}, {"lt", "LT", "", 0x0427},
    {"lv", "LV", "", 0x0426}, {"mk", "MK", "", 0x042F}, {"ml", "IN", "", 0x044C},
    {"mn", "MN", "", 0x0450}, {"mr", "IN", "", 0x044E},
    {"ms", "MY", "", 0x043E}, {"ms", "BN", "", 0x083E},
    {"mt", "MT", "", 0x043A}, {"nb", "NO", "", 0x0414}, {"ne", "NP", "", 0x0461},
    {"nl", "NL", "", 0x0413}, {"nl", "BE", "", 0x0813},
    {"nn", "NO", "", 0x0814}, {"no", "NO", "", 0x0414},
    {"pa", "IN", "", 0x0446}, {"pl", "PL", "", 0x0415}, {"ps", "AF", "", 0x0463},
    {"pt", "BR", "", 0x0416}, {"pt", "PT", "", 0x0816},
    {"rm", "CH", "", 0x0417}, {"ro", "RO", "", 0x0418}, {"ru", "RU", "", 0x0419},
    {"si", "LK", "", 0x045B}, {"sk", "SK", "", 0x041B}, {"sl", "SI", "", 0x0424},
    {"sq", "AL", "", 0x041C},
    {"sr", "RS", "", 0x281A}, {"sr", "RS", "latin", 0x241A},
    {"sr", "ME", "", 0x301A}, {"sr", "ME", "latin", 0x2C1A},
    {"sv", "SE", "", 0x041D}, {"sv", "FI", "", 0x081D},
    {"sw", "KE", "", 0x0441}, {"ta", "IN", "", 0x0449}, {"te", "IN", "", 0x044A},
    {"th", "TH", "", 0x041E}, {"tr", "TR", "", 0x041F}, {"tt", "RU", "", 0x0444},
    {"uk", "UA", "", 0x0422}, {"ur", "PK", "", 0x0420}, {"uz", "UZ", "", 0x0443},
    {"vi", "VN", "", 0x042A},
    {"zh", "CN", "", 0x0804}, {"zh", "TW", "", 0x0404}, {"zh", "HK", "", 0x0C04},
    {"zh", "SG", "", 0x1004}, {"zh", "MO", "", 0x1404},
};
// clang-format on

constexpr LanguageRow kEnglishUs = {"en", "US", "", 0x0409};

// Territories whose glibc locales start the week on Sunday or on Saturday.
constexpr const char* kSundayFirst[] = {
    "AG", "AR", "AU", "BR", "BT", "BW", "CA", "CO", "DO", "ET", "FJ", "GT", "HK",
    "HN", "ID", "IL", "IN", "JP", "KE", "KH", "KR", "LA", "MM", "MT", "MU", "MX",
    "NI", "NP", "NZ", "PA", "PE", "PG", "PH", "PK", "PR", "PY", "SA", "SG", "SV",
    "TH", "TN", "TO", "TW", "US", "VE", "VU", "WS", "YE", "ZA", "ZW",
};
// A territory in neither list starts its week on Monday, so the two lists hold only the
// exceptions.
constexpr const char* kSaturdayFirst[] = {
    "AE", "AF", "BH", "DJ", "DZ", "EG", "IQ", "IR", "JO", "KW", "LY", "OM", "QA", "SD", "SY",
};

// Days count from Monday here, unlike tm_wday, where Sunday is 0.
constexpr int kMonday = 0;
constexpr int kSaturday = 5;
constexpr int kSunday = 6;

// A part that the name lacks stays empty.
struct LocaleName {
  std::string language;   // lower case
  std::string territory;  // upper case
  std::string modifier;   // lower case
};

// Only ASCII letters change, whatever the C locale is, so the result can be compared with the
// table.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

LocaleName parse_locale(std::string_view text) {
  LocaleName name;
  size_t at = text.find('@');
  // The modifier comes off first, so that the later search for "." sees just the text before it.
  // "sr_RS.UTF-8@latin" becomes "sr", "RS" and "latin".
  if (at != std::string_view::npos) {
    std::string_view modifier = text.substr(at + 1);
    // A codeset written after the modifier is cut as well: "latin.UTF-8" gives "latin". Without a
    // dot, find returns npos and substr keeps the whole text; the cuts below rely on the same.
    modifier = modifier.substr(0, modifier.find('.'));
    for (char c : modifier) name.modifier.push_back(ascii_lower(c));
    text = text.substr(0, at);
  }
  text = text.substr(0, text.find('.'));
  size_t sep = text.find_first_of("_-");
  for (char c : text.substr(0, sep)) name.language.push_back(ascii_lower(c));
  if (sep != std::string_view::npos) {
    for (char c : text.substr(sep + 1)) name.territory.push_back(upper(c));
  }
  return name;
}

// One pass with three ranks: a row matching language, territory and modifier returns at once; next
// comes the plain row of the territory, then the first plain row of the language. "de_DE@euro" has
// no row for its modifier and gets the plain 0x0407; "de_XX" gets 0x0407 as the language default.
// The reference points to constant data and stays valid.
const LanguageRow& find_language(const LocaleName& name) {
  const LanguageRow* language_default = nullptr;
  const LanguageRow* territory_match = nullptr;
  for (const LanguageRow& row : kLanguages) {
    if (name.language != row.language) continue;
    bool plain = *row.modifier == '\0';
    // The first plain row wins, so reordering a language's rows changes what its bare name gives:
    // with "CN" in front, "zh" is 0x0804.
    if (!language_default && plain) language_default = &row;
    if (name.territory != row.territory) continue;
    if (!name.modifier.empty() && name.modifier == row.modifier) return row;
    if (!territory_match && plain) territory_match = &row;
  }
  if (territory_match) return *territory_match;
  if (language_default) return *language_default;
  // "C", "POSIX", unset and unknown languages.
  return kEnglishUs;
}

bool listed(const char* const* begin, const char* const* end, const std::string& territory) {
  for (const char* const* p = begin; p != end; ++p) {
    if (territory == *p) return true;
  }
  return false;
}

// The value of the first of the variables that is set and not empty.
std::string_view locale_from_environment(const char* category) {
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    const char* value = getenv(variable);
    // An empty variable counts as unset and lets the next one decide. The view points into the
    // environment itself, so it must be used before that variable changes.
    if (value && *value) return value;
  }
  return {};
}

}  // namespace

uint16_t language_id_for_locale(std::string_view locale) {
  return find_language(parse_locale(locale)).id;
}

int first_day_of_week_for_locale(std::string_view locale) {
  LocaleName name = parse_locale(locale);
  // A territory in the name counts even when the language table lacks it: "en_KE" takes the
  // default English id, yet KE is in the Sunday list and gives 6. "C" has no territory, falls back
  // to US and gives 6 too.
  std::string territory = name.territory.empty() ? find_language(name).territory : name.territory;
  if (listed(std::begin(kSundayFirst), std::end(kSundayFirst), territory)) return kSunday;
  if (listed(std::begin(kSaturdayFirst), std::end(kSaturdayFirst), territory)) return kSaturday;
  return kMonday;
}

uint16_t user_ui_language() {
  return language_id_for_locale(locale_from_environment("LC_MESSAGES"));
}

int user_first_day_of_week() {
  return first_day_of_week_for_locale(locale_from_environment("LC_TIME"));
}

}  // namespace gallery::platform
