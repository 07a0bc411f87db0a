// The translations as shipped: every catalogue in Resources/po has every key of the English
// one, none empty, each with the placeholders of its English text in the same order ("%@" is
// filled by position) and the same markers ("[OS]"); and each compiled catalogue is found
// under its language's name, also when the user's locale names it another way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "Platform/Foundation/Localization.h"

namespace fs = std::filesystem;

namespace {

using Catalogue = std::map<std::string, std::string>;

// Reads a quoted PO string: "..." with \" \\ \n \t escapes.
std::string unquote(const std::string& quoted) {
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 2 < quoted.size()) {
      const char c = quoted[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += quoted[i];
    }
  }
  return out;
}

// msgid -> msgstr of every entry but the header; continuation lines are joined.
Catalogue readCatalogue(const fs::path& path) {
  std::ifstream in(path);
  Catalogue entries;
  std::string line, id, text, *current = nullptr;
  bool haveEntry = false;
  auto flush = [&] {
    if (haveEntry && !id.empty()) entries[id] = text;
    id.clear();
    text.clear();
    haveEntry = false;
  };
  while (std::getline(in, line)) {
    if (line.rfind("msgid ", 0) == 0) {
      flush();
      haveEntry = true;
      id = unquote(line.substr(6));
      current = &id;
    } else if (line.rfind("msgstr ", 0) == 0) {
      text = unquote(line.substr(7));
      current = &text;
    } else if (!line.empty() && line[0] == '"' && current) {
      *current += unquote(line);
    }
  }
  flush();
  return entries;
}

// The conversions and markers of a text, in order.
std::vector<std::string> placeholders(const std::string& text) {
  static const std::regex pattern(R"(%(@|%|[-+ #0]*[0-9]*(\.[0-9]+)?(l|ll|z)?[dsuxf])|\[OS\])");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

std::map<std::string, Catalogue> allCatalogues() {
  std::map<std::string, Catalogue> catalogues;
  for (const auto& entry : fs::directory_iterator(FOUNDATION_PO_DIR))
    if (entry.path().extension() == ".po")
      catalogues[entry.path().stem()] = readCatalogue(entry.path());
  return catalogues;
}

TEST(Catalogues, TheEightLanguagesAreThere) {
  const auto catalogues = allCatalogues();
  for (const char* lang : {"en", "de", "fr", "es", "ja", "zh_CN", "zh_TW", "ko"})
    EXPECT_TRUE(catalogues.count(lang)) << lang;
}

TEST(Catalogues, EveryCatalogueHasEveryKeyWithTheEnglishPlaceholders) {
  const auto catalogues = allCatalogues();
  ASSERT_TRUE(catalogues.count("en"));
  const Catalogue& english = catalogues.at("en");
  ASSERT_GT(english.size(), 20u);
  for (const auto& [lang, catalogue] : catalogues) {
    for (const auto& [key, englishText] : english) {
      const auto found = catalogue.find(key);
      if (found == catalogue.end()) {
        ADD_FAILURE() << lang << ".po lacks " << key;
        continue;
      }
      EXPECT_FALSE(found->second.empty()) << lang << ".po: " << key << " is empty";
      EXPECT_EQ(placeholders(found->second), placeholders(englishText))
          << lang << ".po: " << key << " = \"" << found->second << "\"";
    }
    for (const auto& [key, text] : catalogue)
      EXPECT_TRUE(english.count(key)) << lang << ".po has " << key << ", which English lacks";
  }
}

TEST(Catalogues, EachLanguageFindsItsOwnCatalogue) {
  foundation::setLocalizationDirectory(FOUNDATION_LOCALE_DIR);
  const auto catalogues = allCatalogues();
  struct Case {
    const char* languages;  // as the user's environment names them
    const char* catalogue;  // the one that must answer
  };
  const Case cases[] = {
      {"de_DE", "de"},    {"fr_CA:fr", "fr"},  {"es", "es"},          {"ja_JP", "ja"},
      {"ko-KR", "ko"},    {"zh_CN", "zh_CN"},  {"zh-Hans", "zh_CN"},   {"zh", "zh_CN"},
      {"zh_SG", "zh_CN"}, {"zh_TW", "zh_TW"},  {"zh-Hant-HK", "zh_TW"}, {"zh_HK", "zh_TW"},
      {"it:ja", "ja"},    {"pt_BR", "en"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(catalogues.count(c.catalogue));
    foundation::setLocale(c.languages);
    for (const char* key : {"IDS_INSTALLER_ACCEPT", "IDS_INSTALLER_CONTINUE"})
      EXPECT_EQ(foundation::localizedString(key), catalogues.at(c.catalogue).at(key))
          << c.languages << " should read " << c.catalogue << " for " << key;
  }
  foundation::setLocale("en");
}

}  // namespace
