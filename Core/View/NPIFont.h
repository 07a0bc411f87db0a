// NPIFont: the one place where the installer chooses fonts. A fixed set of named sizes in three
// weights, all of the system font; medium and bold fall back to regular for Chinese, Japanese
// and Korean users on screens that are not double-density, where those scripts' heavier
// weights render poorly.
//
// Every operation answers a font object, or null when the system has no such font. The weight
// rule is evaluated anew on every call (the user may change language or screen). Main thread
// only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Kit/Font.h"

class NPIFont {
 public:
  using FontPtr = std::shared_ptr<kit::Font>;

  static FontPtr regular12() { return sfFontWithSize(12); }
  static FontPtr regular13() { return sfFontWithSize(13); }
  static FontPtr regular14() { return sfFontWithSize(14); }
  static FontPtr regular15() { return sfFontWithSize(15); }
  static FontPtr regular16() { return sfFontWithSize(16); }
  static FontPtr regular18() { return sfFontWithSize(18); }
  static FontPtr regular24() { return sfFontWithSize(24); }
  static FontPtr medium12() { return mediumFontWithSize(12); }
  static FontPtr medium14() { return mediumFontWithSize(14); }
  static FontPtr medium15() { return mediumFontWithSize(15); }
  static FontPtr medium16() { return mediumFontWithSize(16); }
  static FontPtr medium18() { return mediumFontWithSize(18); }
  static FontPtr medium24() { return mediumFontWithSize(24); }
  static FontPtr bold20() { return boldFontWithSize(20); }
  static FontPtr bold16() { return boldFontWithSize(16); }
  static FontPtr bold14() { return boldFontWithSize(14); }
  static FontPtr bold12() { return boldFontWithSize(12); }

  // The system font at exactly the weight asked for.
  static FontPtr sfFontWithSize(double size);
  static FontPtr sfMediumFontWithSize(double size);
  static FontPtr sfBoldFontWithSize(double size);
  // Medium and bold, or regular where the fallback rule applies.
  static FontPtr mediumFontWithSize(double size);
  static FontPtr boldFontWithSize(double size);

  // The fallback rule for this screen and user.
  static bool shouldUseRegluarFont();
  // The rule from its inputs: never on a screen of backing scale exactly 2.0; otherwise when
  // the first preferred language begins with "zh-Hans", "zh-Hant", "ja" or "ko".
  static bool shouldUseRegularFontFor(std::optional<double> mainScreenScale,
                                      const std::optional<std::string>& firstPreferredLanguage);

  // The user's preferred languages, most wanted first, as language tags, from the environment
  // the translations use too (LANGUAGE, else LC_ALL, LC_MESSAGES, LANG).
  static std::vector<std::string> preferredLanguages();
  // A locale or language name as a language tag: "ja_JP.UTF-8" -> "ja-JP"; Chinese gets its
  // script where the region implies one: "zh_CN" -> "zh-Hans-CN", "zh_TW" -> "zh-Hant-TW", while
  // "zh_HK" stays "zh-HK".
  static std::string languageTagForLocale(const std::string& localeName);
};
