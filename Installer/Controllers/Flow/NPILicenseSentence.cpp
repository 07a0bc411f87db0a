#include "Installer/Controllers/Flow/NPILicenseSentence.h"

#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"

NPILicenseSentence composeLicenseSentence(const std::string& format,
                                          const std::array<std::string, 3>& names,
                                          const std::array<std::string, 3>& urls) {
  NPILicenseSentence sentence;
  std::array<std::optional<std::size_t>, 3> filled;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      sentence.text += '%';
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@') {
      if (next < names.size()) {
        filled[next] = sentence.text.size();
        sentence.text += names[next];
      }
      ++next;
      ++i;
    } else {
      sentence.text += format[i];
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::optional<std::size_t> at = filled[i];
    if (!at && !names[i].empty()) {
      if (const std::size_t found = sentence.text.find(names[i]); found != std::string::npos)
        at = found;
    }
    if (!at || names[i].empty()) continue;
    sentence.links.push_back(
        {static_cast<NPILicenseLinkKind>(i), names[i], urls[i], *at, names[i].size()});
  }
  return sentence;
}

std::string legalPagesSiteFor(const std::optional<std::string>& setting) {
  if (setting) {
    std::string site = *setting;
    while (!site.empty() && site.back() == '/') site.pop_back();
    const auto url = foundation::URL::URLWithString(site);
    // The page paths are appended, so a query or a fragment would swallow them.
    if (url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty() &&
        site.find_first_of("?#") == std::string::npos)
      return site;
    NPLogWarn("%@ is not a web site address (%@); the legal pages open at %@",
              NPILegalPagesURLKey, *setting, NPIDefaultLegalPagesURL);
  }
  return NPIDefaultLegalPagesURL;
}

std::string legalPagesSite() {
  return legalPagesSiteFor(
      foundation::UserDefaults::standardUserDefaults()->stringForKey(NPILegalPagesURLKey));
}

std::array<std::string, 3> legalPageURLs(const std::string& site) {
  return {site + NPILegalPagePaths[0], site + NPILegalPagePaths[1], site + NPILegalPagePaths[2]};
}

NPILicenseSentence localizedLicenseSentence() {
  return composeLicenseSentence(
      NPLocalizedString("IDS_INSTALLER_ACCEPT"),
      {NPLocalizedString("IDS_TERMS"), NPLocalizedString("IDS_PRIVACY"),
       NPLocalizedString("IDS_EULA")},
      legalPageURLs(legalPagesSite()));
}
