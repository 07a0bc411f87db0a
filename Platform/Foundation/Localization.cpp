#include "Platform/Foundation/Localization.h"

#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"

// glibc's catalogue cache generation; the gettext manual's way to make a changed LANGUAGE count.
extern "C" int _nl_msg_cat_cntr;

namespace foundation {

namespace {

constexpr const char* kDomain = "Localizable";

std::mutex mutex;
std::optional<std::string> directory;  // chosen folder; absent: the main bundle's
bool bound = false;
bool localeSet = false;

// "de_DE.UTF-8@euro" -> "de_DE:de"; "" for C, POSIX and empty names.
std::string languagesOfLocale(const char* name) {
  if (!name || !*name) return "";
  std::string n = name;
  n = n.substr(0, n.find_first_of(".@"));
  if (n.empty() || n == "C" || n == "POSIX") return "";
  std::size_t underscore = n.find('_');
  return underscore == std::string::npos ? n : n + ":" + n.substr(0, underscore);
}

// The catalogues' names for one entry of a language list. Language tags are read as locale
// names ("pt-BR" as "pt_BR"); Chinese is found by script: "zh-Hans", "zh_SG" and a plain "zh"
// read the Simplified catalogue zh_CN, "zh-Hant", "zh_HK" and "zh_MO" the Traditional zh_TW.
std::string catalogueNames(std::string entry) {
  std::replace(entry.begin(), entry.end(), '-', '_');
  auto is = [&](const char* prefix) {
    return entry == prefix || entry.rfind(std::string(prefix) + "_", 0) == 0;
  };
  if (is("zh_Hant") || is("zh_HK") || is("zh_MO")) return entry + ":zh_TW";
  if (is("zh_Hans") || is("zh_SG") || entry == "zh") return entry + ":zh_CN";
  return entry;
}

std::string expandedLanguages(const std::string& languages) {
  std::string list;
  std::size_t start = 0;
  while (start <= languages.size()) {
    const std::size_t end = std::min(languages.find(':', start), languages.size());
    if (end > start) list += (list.empty() ? "" : ":") + catalogueNames(languages.substr(start, end - start));
    start = end + 1;
  }
  return list;
}

void applyLocale(const std::string& languages) {
  std::string list = expandedLanguages(languages);
  if (((":" + list + ":").find(":en:")) == std::string::npos) list += list.empty() ? "en" : ":en";
  ::setenv("LANGUAGE", list.c_str(), 1);
  // gettext ignores LANGUAGE while the message locale is "C"; any other locale will do, as the
  // catalogue is chosen by LANGUAGE.
  const char* current = std::setlocale(LC_MESSAGES, nullptr);
  if (!current || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0) {
    bool set = false;
    for (const char* candidate : {"", "C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      const char* now = std::setlocale(LC_MESSAGES, candidate);
      if (now && std::strcmp(now, "C") != 0 && std::strcmp(now, "POSIX") != 0) {
        set = true;
        break;
      }
    }
    if (!set)
      NPLogWarn("%s: no message locale other than C is available; texts stay untranslated",
                NP_FUNCTION);
  }
  ++_nl_msg_cat_cntr;
  localeSet = true;
}

void bindCatalogues() {
  std::string folder =
      directory ? *directory : path::join(Bundle::mainBundle()->resourcePath(), "locale");
  ::bindtextdomain(kDomain, folder.c_str());
  ::bind_textdomain_codeset(kDomain, "UTF-8");
  bound = true;
}

}  // namespace

std::string languagesFromEnvironment(const char* language, const char* lcAll,
                                     const char* lcMessages, const char* lang) {
  if (language && *language) return language;
  for (const char* name : {lcAll, lcMessages, lang}) {
    if (name && *name) return languagesOfLocale(name);  // the first one set decides, as for locales
  }
  return "";
}

void setLocale(const std::string& languages) {
  std::lock_guard lock(mutex);
  applyLocale(languages.empty()
                  ? languagesFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                             std::getenv("LC_MESSAGES"), std::getenv("LANG"))
                  : languages);
}

void setLocalizationDirectory(const std::string& folder) {
  std::lock_guard lock(mutex);
  directory = folder;
  bindCatalogues();
}

std::string localizedString(const std::string& key) {
  // The empty msgid is the catalogue's header, not a text.
  if (key.empty()) return key;
  {
    std::lock_guard lock(mutex);
    if (!localeSet) {
      applyLocale(languagesFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                           std::getenv("LC_MESSAGES"), std::getenv("LANG")));
    }
    if (!bound) bindCatalogues();
  }
  return ::dcgettext(kDomain, key.c_str(), LC_MESSAGES);
}

}  // namespace foundation
