// Localized texts through gettext: the built English catalogue, keys that show as themselves,
// another language with English behind it, and the reading of the environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "Platform/Foundation/Localization.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;
using namespace foundation;

namespace {

// Every key the installer looks up.
const std::vector<std::string> kKeys = {
    "Hide",
    "Show",
    "IDS_QUIT",
    "IDS_INSTALLER_CHECK_INTERNET",
    "CHECKING_UPDATE",
    "IDS_INSTALLER_ERROR_CONNECT",
    "IDS_INSTALLER_COMPLETE",
    "IDS_WSPDH",
    "IDS_INSTALLER_DOWNLOADING",
    "IDS_INSTALLER_UPDATING",
    "IDS_INSTALLER_INSTALLING",
    "IDS_INSTALLER_CONTINUE",
    "IDS_INSTALLER_CANCEL",
    "IDS_INSTALLER_ACCEPT",
    "IDS_TERMS",
    "IDS_PRIVACY",
    "IDS_EULA",
    "IDS_INSTALLER_EXIT_OR_NOT",
    "IDS_INSTALLER_RESUME",
    "IDS_CANCEL",
    "IDS_OK",
    "IDS_INSTALLER_CORVANE_SUPPORT",
    "IDS_INSTALLER_CORVANE_SUPPORT_BODY",
};

// Counts the places where `what` starts. The search resumes one character after each hit, so
// overlapping hits count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class Localization : public ::testing::Test {
 protected:
  // Directory and language are set through free functions and outlast a test, and tests below
  // leave them on an empty folder or on French. Setting both again before each test keeps the
  // tests independent of their order.
  void SetUp() override {
    setLocalizationDirectory(FOUNDATION_LOCALE_DIR);
    setLocale("en");
  }
};

TEST_F(Localization, KnownKeysShowTheirEnglishText) {
  EXPECT_EQ(localizedString("IDS_INSTALLER_CONTINUE"), "Continue");
  EXPECT_EQ(localizedString("IDS_OK"), "OK");
  for (const auto& key : kKeys) {
    std::string text = localizedString(key);
    // A key without a translation comes back as itself, so a text equal to its key means the
    // catalogue lacks it.
    EXPECT_NE(text, key) << key << " has no English text";
    EXPECT_FALSE(text.empty()) << key;
  }
  // The placeholders are counted because a translation with more or fewer of them would no longer
  // fit the arguments put into it.
  EXPECT_EQ(count(localizedString("IDS_WSPDH"), "%@"), 2u);
  EXPECT_EQ(count(localizedString("IDS_INSTALLER_ACCEPT"), "%@"), 3u);
  EXPECT_GE(count(localizedString("IDS_INSTALLER_CORVANE_SUPPORT_BODY"), "[OS]"), 1u);
  for (const auto& key : kKeys) {
    if (key != "IDS_WSPDH" && key != "IDS_INSTALLER_ACCEPT") {
      // The other texts must hold no percent sign at all, not just no "%@".
      EXPECT_EQ(count(localizedString(key), "%"), 0u) << key;
    }
  }
}

TEST_F(Localization, MissingKeysShowAsThemselves) {
  EXPECT_EQ(localizedString("IDS_NOT_IN_ANY_TABLE"), "IDS_NOT_IN_ANY_TABLE");
  EXPECT_EQ(localizedString(""), "") << "the empty key is not the catalogue header";
  setLocalizationDirectory(testsupport::makeTempDir("no-catalogues"));
  EXPECT_EQ(localizedString("IDS_INSTALLER_CONTINUE"), "IDS_INSTALLER_CONTINUE");
}

TEST_F(Localization, AnotherLanguageFallsBackToEnglish) {
  std::string dir = testsupport::makeTempDir("locale");
  fs::create_directories(dir + "/de/LC_MESSAGES");
  fs::create_directories(dir + "/en/LC_MESSAGES");
  fs::copy_file(std::string(FOUNDATION_LOCALE_DIR) + "/en/LC_MESSAGES/Localizable.mo",
                dir + "/en/LC_MESSAGES/Localizable.mo");
  // The German catalogue has its header and a single entry, so every other key has to come from
  // the English copy beside it.
  testsupport::writeFile(dir + "/de.po",
                         "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                         "msgid \"IDS_INSTALLER_CONTINUE\"\nmsgstr \"Weiter\"\n");
  // Needs the gettext tool msgfmt. The test stops here if it fails, as the lookups below depend on
  // the compiled file.
  ASSERT_EQ(
      testsupport::run("msgfmt -o '" + dir + "/de/LC_MESSAGES/Localizable.mo' '" + dir + "/de.po'"),
      0);
  setLocalizationDirectory(dir);
  // The list names de_DE first, but only a de folder was made, so the text must be found under the
  // plain language.
  setLocale("de_DE:de");
  EXPECT_EQ(localizedString("IDS_INSTALLER_CONTINUE"), "Weiter");
  EXPECT_EQ(localizedString("IDS_INSTALLER_CANCEL"), "Cancel") << "missing in German: English";
  EXPECT_EQ(localizedString("IDS_NOT_IN_ANY_TABLE"), "IDS_NOT_IN_ANY_TABLE");
  setLocale("fr");
  EXPECT_EQ(localizedString("IDS_INSTALLER_CONTINUE"), "Continue") << "no French: English";
}

// The first argument that is neither null nor empty decides. The first of the four is a ready list
// and is returned as it is; a locale from the others loses its encoding or modifier and gains the
// bare language, so "fr_FR@euro" gives "fr_FR:fr". C and POSIX give an empty list.
TEST(LocalizationEnvironment, ChoosesLanguagesLikeGettext) {
  EXPECT_EQ(languagesFromEnvironment("de:fr", "it_IT.UTF-8", nullptr, "es_ES.UTF-8"), "de:fr");
  EXPECT_EQ(languagesFromEnvironment(nullptr, "pt_BR.UTF-8", "es", "it"), "pt_BR:pt");
  EXPECT_EQ(languagesFromEnvironment("", nullptr, "fr_FR@euro", "it"), "fr_FR:fr");
  EXPECT_EQ(languagesFromEnvironment(nullptr, nullptr, nullptr, "de_DE.UTF-8"), "de_DE:de");
  // C in the second place ends the search, so the German locale in the last place is not reached.
  EXPECT_EQ(languagesFromEnvironment(nullptr, "C", nullptr, "de_DE.UTF-8"), "")
      << "LC_ALL=C decides";
  EXPECT_EQ(languagesFromEnvironment(nullptr, nullptr, nullptr, "C.UTF-8"), "");
  EXPECT_EQ(languagesFromEnvironment(nullptr, nullptr, nullptr, "POSIX"), "");
  EXPECT_EQ(languagesFromEnvironment(nullptr, nullptr, nullptr, nullptr), "");
}

// The file name without .po is taken as the language: de.po needs de/LC_MESSAGES/Localizable.mo. A
// source added without its catalogue being built fails here.
TEST(LocalizationEnvironment, CatalogueFilesOfEveryPoSourceAreBuilt) {
  for (const auto& e : fs::directory_iterator(FOUNDATION_PO_DIR)) {
    if (e.path().extension() != ".po") continue;
    std::string lang = e.path().stem();
    EXPECT_TRUE(
        fs::exists(std::string(FOUNDATION_LOCALE_DIR) + "/" + lang + "/LC_MESSAGES/Localizable.mo"))
        << lang;
  }
}

}  // namespace
