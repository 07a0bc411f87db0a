// A test catalogue: English texts for a few keys while it lives, so that a test can see the
// text a key resolves to; afterwards keys show as themselves again. Needs msgfmt (gettext).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "Platform/Foundation/Localization.h"
#include "tests/support/Sandbox.h"

namespace flowtest {

// An English catalogue with the given texts for as long as it lives; afterwards keys show as
// themselves again.
class ScopedCatalogue {
 public:
  explicit ScopedCatalogue(std::initializer_list<std::pair<const char*, const char*>> texts) {
    const std::string root = testsupport::makeTempDir("locale");
    std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    for (const auto& [key, text] : texts)
      po += std::string("msgid \"") + key + "\"\nmsgstr \"" + text + "\"\n";
    const std::string source = testsupport::writeFile(root + "/Localizable.po", po);
    const std::string folder = root + "/en/LC_MESSAGES";
    std::filesystem::create_directories(folder);
    available = testsupport::run("msgfmt -o '" + folder + "/Localizable.mo' '" + source + "'") == 0;
    if (available) foundation::setLocalizationDirectory(root);
  }
  ~ScopedCatalogue() {
    foundation::setLocalizationDirectory(testsupport::makeTempDir("no-catalogue"));
  }
  bool available = false;
};

}  // namespace flowtest
