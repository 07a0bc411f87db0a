#include "Core/View/NPIFont.h"

#include <cstdlib>

#include "Platform/Foundation/Localization.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Screen.h"

namespace {

// Below this version of the window layer the system font has no weights of its own and the
// named faces stand in.
constexpr double kWeightedSystemFontVersion = 1404;

NPIFont::FontPtr systemFont(double size, int weight, const char* namedFallback) {
  if (kit::Application::kitVersionNumber() >= kWeightedSystemFontVersion)
    return kit::Font::systemFontOfSize(size, weight);
  return kit::Font::fontWithName(namedFallback, size);
}

bool beginsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

NPIFont::FontPtr NPIFont::sfFontWithSize(double size) {
  return systemFont(size, kit::FontWeight::regular, "SFUIText-Regular");
}

NPIFont::FontPtr NPIFont::sfMediumFontWithSize(double size) {
  return systemFont(size, kit::FontWeight::medium, "SFUIText-Medium");
}

NPIFont::FontPtr NPIFont::sfBoldFontWithSize(double size) {
  return systemFont(size, kit::FontWeight::bold, "SFUIText-Bold");
}

NPIFont::FontPtr NPIFont::mediumFontWithSize(double size) {
  return shouldUseRegluarFont() ? sfFontWithSize(size) : sfMediumFontWithSize(size);
}

NPIFont::FontPtr NPIFont::boldFontWithSize(double size) {
  return shouldUseRegluarFont() ? sfFontWithSize(size) : sfBoldFontWithSize(size);
}

bool NPIFont::shouldUseRegluarFont() {
  std::optional<double> scale;
  if (auto screen = kit::Screen::mainScreen()) scale = screen->backingScaleFactor();
  const auto languages = preferredLanguages();
  return shouldUseRegularFontFor(
      scale, languages.empty() ? std::nullopt : std::optional<std::string>(languages.front()));
}

bool NPIFont::shouldUseRegularFontFor(std::optional<double> mainScreenScale,
                                      const std::optional<std::string>& firstPreferredLanguage) {
  if (mainScreenScale == 2.0) return false;
  if (!firstPreferredLanguage) return false;
  for (const char* prefix : {"zh-Hans", "zh-Hant", "ja", "ko"}) {
    if (beginsWith(*firstPreferredLanguage, prefix)) return true;
  }
  return false;
}

std::vector<std::string> NPIFont::preferredLanguages() {
  const std::string list =
      foundation::languagesFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                           std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  std::vector<std::string> tags;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) tags.push_back(languageTagForLocale(list.substr(start, end - start)));
    start = end + 1;
  }
  return tags;
}

std::string NPIFont::languageTagForLocale(const std::string& localeName) {
  std::string tag = localeName.substr(0, localeName.find_first_of(".@"));
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  if (tag == "zh-CN" || tag == "zh-SG") return "zh-Hans-" + tag.substr(3);
  if (tag == "zh-TW") return "zh-Hant-TW";
  return tag;
}
