// Section kinds and the local facts of each kind: download file, deployment place, installed
// version. Pure functions of the section name and the user's folders, except the data-file
// versions, which come from the update history.
#include <algorithm>
#include <cctype>

#include "App/Model/NPFeedTrust.h"
#include "App/Model/NPSettingsKeys.h"
#include "App/Model/NPUpdateHelper.h"
#include "App/Model/NPUpdateHelperErrors.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Net/RequestURL.h"

namespace path = foundation::path;

namespace {

// Derives what the installer knows about a manifest section from the section's name. typeOfSection
// turns the name into a kind, and the lookups for download file, deployment path and relaunch
// switch on that kind. A new kind therefore has to be added to each switch, or it falls into the
// default branch. Installed versions come from bundles on disk for the installer and the modules,
// and from the update history for the data files, which have no bundle to ask.
bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

// Empty parts are kept, so the result has at least one element: "" gives one empty part, "a_b"
// gives two, and "a__b" gives three with an empty middle. typeOfSection depends on this count.
std::vector<std::string> NPSectionNameParts(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = name.find('_', start);
    parts.push_back(name.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Whole names are compared exactly and package names by prefix, with case counting in both. A name
// that matches nothing is Unknown, which the lookups below treat as having no file and no place.
NPSectionType NPUpdateHelper::typeOfSection(const NPINISection& section) {
  const std::string& name = section.name();
  if (name == NPInstallerSectionName) return NPSectionTypeInstaller;
  if (startsWith(name, NPInstallerPackagePrefix)) return NPSectionTypeInstallerPackage;
  if (name == NPApplicationSectionName) return NPSectionTypeApplication;
  if (startsWith(name, NPApplicationPackagePrefix)) return NPSectionTypeApplicationPackage;
  if (startsWith(name, NPModulePrefix)) {
    // The fourth part is the version, so "a_b_c" is a module and "a_b_c_1.2" a package of it. An
    // underscore inside the version would make five parts and the section Unknown.
    switch (NPSectionNameParts(name).size()) {
      case 3:
        return NPSectionTypeModule;
      case 4:
        return NPSectionTypeModulePackage;
      default:
        return NPSectionTypeUnknown;
    }
  }
  if (name == NPDeviceXMLSectionName) return NPSectionTypeDeviceXML;
  if (name == NPDeviceIconSectionName) return NPSectionTypeDeviceIcon;
  if (name == NPSmartCardsSectionName) return NPSectionTypeSmartCards;
  if (name == NPNotificationCardsSectionName) return NPSectionTypeNotificationCards;
  return NPSectionTypeUnknown;
}

bool NPUpdateHelper::isZipPackageWithSection(const NPINISection& section) {
  switch (typeOfSection(section)) {
    case NPSectionTypeApplicationPackage:
    case NPSectionTypeModulePackage:
    case NPSectionTypeDeviceIcon:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> NPUpdateHelper::downloadPathForSection(
    const NPINISection& section) const {
  std::string file;
  switch (typeOfSection(section)) {
    case NPSectionTypeInstallerPackage:
      file = "norvale-plexo-installer-latest.zip";
      break;
    case NPSectionTypeApplicationPackage:
      file = "norvale-plexo-app.zip";
      break;
    case NPSectionTypeModulePackage:
      if (!isUsableModuleName(NPSectionNameParts(section.name())[2])) return std::nullopt;
      file = foundation::format("norvale-plexo-%@.zip", section.name());
      break;
    case NPSectionTypeDeviceXML:
      file = "norvale-plexo-devices.xml";
      break;
    case NPSectionTypeDeviceIcon:
      file = "norvale-plexo-device-icons.zip";
      break;
    case NPSectionTypeSmartCards:
      file = "norvale-plexo-smart-cards.json";
      break;
    case NPSectionTypeNotificationCards:
      file = "norvale-plexo-notifications.json";
      break;
    default:
      return std::nullopt;
  }
  return path::join(foundation::SearchPaths::temporaryDirectory(), file);
}

std::optional<std::string> NPUpdateHelper::deploymentPathForSection(
    const NPINISection& section) const {
  const NPSectionType type = typeOfSection(section);
  switch (type) {
    case NPSectionTypeInstallerPackage:
      return foundation::Bundle::mainBundle()->bundlePath();
    case NPSectionTypeApplicationPackage:
      return path::appendingExtension(
          path::join(foundation::SearchPaths::applicationsDirectory(), "Corvane"), "app");
    case NPSectionTypeModulePackage: {
      const std::string name = NPSectionNameParts(section.name())[2];
      if (!isUsableModuleName(name)) {
        NPLogError("%s: module name %@ of %@ is not one folder name", NP_FUNCTION, name,
                   section.name());
        return std::nullopt;
      }
      return path::appendingExtension(path::join(pluginDirectory(), name), "plexoplugin");
    }
    case NPSectionTypeDeviceXML:
      return path::join(supportFolder(), "Devices/devices.data");
    case NPSectionTypeDeviceIcon:
      return path::join(supportFolder(), "Devices/Icons");
    case NPSectionTypeSmartCards:
      return path::join(supportFolder(), "SmartCards/SmartCards.json");
    case NPSectionTypeNotificationCards:
      return path::join(supportFolder(), "Notifications/Notifications.json");
    default:
      NPLogError("%s: deployment path unavailable for section type %ld", NP_FUNCTION,
                 static_cast<long>(type));
      return std::nullopt;
  }
}

std::string NPUpdateHelper::pluginDirectory() const {
  std::string dir = path::join(supportFolder(), "PlugIns");
  auto& fm = foundation::FileManager::defaultManager();
  // A folder that cannot be made is reported by the deployment step that needs it.
  if (!fm.fileExistsAtPath(dir)) fm.createDirectoryAtPath(dir, true);
  return dir;
}

std::optional<std::string> NPUpdateHelper::currentVersion() const {
  return foundation::Bundle::mainBundle()->objectForInfoDictionaryKey(NPBundleVersionKey);
}

// Gives nullopt when the section has no deployment path, nothing exists there, or no bundle can be
// opened from it. checkModulesUpdate takes that as not installed, so a damaged module is offered
// again.
std::optional<std::string> NPUpdateHelper::currentVersionOfPlugin(
    const NPINISection& section) const {
  auto where = deploymentPathForSection(section);
  if (!where || !foundation::FileManager::defaultManager().fileExistsAtPath(*where))
    return std::nullopt;
  auto bundle = foundation::Bundle::bundleWithPath(*where);
  if (!bundle) return std::nullopt;
  return bundle->objectForInfoDictionaryKey(NPBundleVersionKey);
}

// This and the next three look up the history under the section's own name, so an entry has to be
// recorded under that same name to be found.
std::optional<std::string> NPUpdateHelper::currentVersionOfDevicesXML() const {
  return historyEntry(NPDeviceXMLSectionName);
}
std::optional<std::string> NPUpdateHelper::currentVersionOfDeviceIcons() const {
  return historyEntry(NPDeviceIconSectionName);
}
std::optional<std::string> NPUpdateHelper::currentVersionOfSmartCard() const {
  return historyEntry(NPSmartCardsSectionName);
}
std::optional<std::string> NPUpdateHelper::currentVersionOfNotification() const {
  return historyEntry(NPNotificationCardsSectionName);
}

// Decided by whether a bundle opens at the deployment path, not by whether something exists there.
// Ask before deploying, since the new bundle would make the answer false.
bool NPUpdateHelper::isFirstInstallation(const NPINISection& section) const {
  auto where = deploymentPathForSection(section);
  return !where || !foundation::Bundle::bundleWithPath(*where);
}

std::optional<std::string> NPUpdateHelper::featureNameWithPlugin(
    const NPINISection& section) const {
  if (typeOfSection(section) != NPSectionTypeModule) return std::nullopt;
  // Cannot run past the end: typeOfSection has already established that the name starts with this
  // prefix.
  std::string name = section.name().substr(std::char_traits<char>::length(NPModulePrefix));
  // The parameter is an unsigned char because tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// An application package needs a relaunch in every case, a module only when it replaces one
// already on disk. The answer for a module has to be fetched before deployment, because afterwards
// its path exists even for a first installation.
bool NPUpdateHelper::isSectionUpdatedRequireRelaunch(const NPINISection& section) const {
  switch (typeOfSection(section)) {
    case NPSectionTypeApplicationPackage:
      return true;
    case NPSectionTypeModulePackage: {
      auto where = deploymentPathForSection(section);
      return where && foundation::FileManager::defaultManager().fileExistsAtPath(*where);
    }
    default:
      return false;
  }
}

bool NPUpdateHelper::isUsableModuleName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

foundation::ErrorPtr NPUpdateHelper::unusableSectionError(const NPINISection& section) {
  if (typeOfSection(section) == NPSectionTypeModulePackage) {
    const std::string name = NPSectionNameParts(section.name())[2];
    if (!isUsableModuleName(name))
      return NPUpdateHelperErrors::invalidModuleName(section.name(), name);
  }
  auto url = section.valueForKey("URL");
  if (!url) return NPUpdateHelperErrors::invalidPackageURL(section.name(), std::nullopt);
  if (auto refused = net::checkRequestURL(*url))
    return NPUpdateHelperErrors::invalidPackageURL(section.name(), *url, refused);
  // A signed feed's package travels over https: over plain http anyone on the way could swap
  // it for an older signed one, or read what the user installs.
  if (!NPFeedTrust::packageAddressAllowed(*url, NPFeedTrust::publicKeys())) {
    NPLogError("%@ refuses the plain http package %@ of a signed feed", "NPUpdateHelper", *url);
    return NPUpdateHelperErrors::invalidPackageURL(section.name(), *url);
  }
  return nullptr;
}
