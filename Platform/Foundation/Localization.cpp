#include "Platform/Foundation/Localization.h"

#include <libintl.h>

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

void applyLocale(const std::string& languages) {
  std::string list = languages;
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
