// The user's language and week as Windows reports them, derived from the
// POSIX locale names in the environment: the UI language as a Windows
// language id (LANGID) and the first day of the week as the Windows locale
// code (0 Monday ... 5 Saturday, 6 Sunday).
//
// A locale name is language[_territory][.codeset][@modifier], e.g.
// "de_DE.UTF-8" or "sr_RS@latin"; "-" is accepted in place of "_" and
// letter case is ignored. "C", "POSIX" and "" (unset) mean en_US.
#pragma once

#include <cstdint>
#include <string_view>

namespace gallery::platform {

// The Windows language id of a locale name: 0x0409 en-US, 0x0804 zh-CN,
// 0x0404 zh-TW, 0x0407 de-DE, 0x040C fr-FR, ... An unknown territory of a
// known language gives that language's default (zh_XX gives 0x0804, as "zh"
// does); an unknown language gives 0x0409.
uint16_t language_id_for_locale(std::string_view locale);

// The first day of the week of a locale name, by its territory, following
// the glibc locale data: 6 (Sunday) in the Americas' Sunday countries, Japan,
// Korea, Taiwan, Hong Kong, Israel, India, Australia ... (en_US, ja_JP,
// zh_TW, pt_BR), 5 (Saturday) in most of the Middle East (ar_EG, fa_IR), 0
// (Monday) everywhere else (de_DE, fr_FR, en_GB, zh_CN, ru_RU). A name
// without a territory takes the territory of its language's default (ja ->
// JP, de -> DE, zh -> CN); an unknown language counts as en_US.
int first_day_of_week_for_locale(std::string_view locale);

// The UI language of this process: the locale of messages, LC_ALL, then
// LC_MESSAGES, then LANG (the first one set and not empty).
uint16_t user_ui_language();

// The first day of the week of this process: like Windows, which takes it
// from the regional format rather than from the UI language, it reads the
// locale of dates, LC_ALL, then LC_TIME, then LANG.
int user_first_day_of_week();

}  // namespace gallery::platform
