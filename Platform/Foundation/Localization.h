// Localized texts. Every lookup uses the default table with an empty fallback, so a key the
// table lacks is shown as the key itself. Tables are gettext catalogues (domain "Localizable",
// msgid = key) in the main bundle's Resources/locale/<lang>/LC_MESSAGES/Localizable.mo;
// English is always there and is always the last language tried.
//
// gettext takes its languages from the process: the first lookup (or an earlier call of
// setLocale) sets the environment variable LANGUAGE and, when the message locale is "C", the
// message locale to C.UTF-8, which gettext needs to look at LANGUAGE at all. Call setLocale
// from main before other threads start when that matters; lookups themselves are thread-safe.
#pragma once

#include <string>

namespace foundation {

std::string localizedString(const std::string& key);

// Chooses the catalogue folder explicitly (tools and tests); normally the main bundle's.
void setLocalizationDirectory(const std::string& folder);

// Chooses the languages, most wanted first, as a colon list ("de_DE:de"); empty: from the
// environment, LANGUAGE, else the language of LC_ALL, LC_MESSAGES or LANG ("de_DE.UTF-8" gives
// "de_DE:de"; "C" and "POSIX" name none). Language tags count as locale names ("pt-BR"), and
// Chinese finds its catalogue by script: "zh-Hans", "zh_SG" and "zh" the Simplified one
// (zh_CN), "zh-Hant", "zh_HK" and "zh_MO" the Traditional one (zh_TW). "en" is added at the end.
void setLocale(const std::string& languages = "");

// The colon list setLocale would use for these environment values (a pure function, for tests).
std::string languagesFromEnvironment(const char* language, const char* lcAll,
                                     const char* lcMessages, const char* lang);

}  // namespace foundation

#define NPLocalizedString(key) (::foundation::localizedString(key))
