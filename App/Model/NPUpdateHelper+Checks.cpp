// Update checks: from the manifest, the update history and the disk, what is to be installed.
// The synchronous checks only read; they run on the engine's queue.
#include <algorithm>

#include "App/Model/NPRollout.h"
#include "App/Model/NPSettingsKeys.h"
#include "App/Model/NPUpdateHelper.h"
#include "Core/Extensions/VersionComparison.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ProcessInfo.h"

namespace {

constexpr const char* kClassName = "NPUpdateHelper";
constexpr std::string_view kLatestVersionPrefix = "LatestVersion_";

// The bound below which the nearest-lower search never looks. macOS releases start at 10, so
// there it is "10.0"; a Linux kernel's major.minor starts at 0.0, where any listed system below
// the running one may serve.
#ifdef __APPLE__
constexpr const char* kSystemVersionFloor = "10.0";
#else
constexpr const char* kSystemVersionFloor = "0.0";
#endif

// The text after the last "_" of a section name: the version a package section offers.
std::string offeredVersion(const std::string& name) {
  // "Package_5.2.1" gives "5.2.1". A name without "_" is returned whole, and one ending in "_"
  // gives an empty version.
  auto at = name.rfind('_');
  return at == std::string::npos ? name : name.substr(at + 1);
}

// Strict comparison: equal versions are not older, so an item already at the offered version is
// not due. An absent installed version is compared as an empty string.
bool isOlder(const std::optional<std::string>& installed, const std::string& offered) {
  return VersionComparison::compareVersion(installed.value_or(""), offered) == NSOrderedAscending;
}

}  // namespace

std::shared_ptr<NPINISection> NPUpdateHelper::checkInstallerUpdate() const {
  auto ini = INI();
  if (!ini) return nullptr;
  auto index = ini->sectionWithName(NPInstallerSectionName);
  const auto running = currentVersion();
  if (!index) return nullptr;
  auto target = index->valueForKey("Debug");
  if (!target && running) target = index->valueForKey(*running);
  if (!target) return nullptr;

  auto package = ini->sectionWithName(*target);
  auto support = package ? package->valueForKey("OSSupport") : std::nullopt;
  if (!support) NPLogError("%@: OS support not found in %@", kClassName, package);

  const std::string system = OSVersion();
  // "All" exactly, or an exact element of the ";"-separated list (blanks are not trimmed).
  bool supported = support && *support == "All";
  for (std::size_t start = 0; support && !supported && start <= support->size();) {
    auto at = std::min(support->find(';', start), support->size());
    supported = std::string_view(*support).substr(start, at - start) == system;
    start = at + 1;
  }
  if (!supported) {
    NPLogError("%@: os support not matched, system version:%@, os supoort:%@,", kClassName, system,
               support);
    return nullptr;
  }
  if (!isOlder(running, offeredVersion(package->name()))) return nullptr;
  if (isHeldBackByRollout(*package)) return nullptr;
  return package;
}

bool NPUpdateHelper::isHeldBackByRollout(const NPINISection& section) const {
  bool first = false;
  switch (typeOfSection(section)) {
    case NPSectionTypeInstallerPackage:
      break;  // an installer that runs is installed
    case NPSectionTypeDeviceXML:
    case NPSectionTypeDeviceIcon:
    case NPSectionTypeSmartCards:
    case NPSectionTypeNotificationCards:
      first = !history().count(section.name());
      break;
    default:
      first = isFirstInstallation(section);
      break;
  }
  if (!NPRollout::isHeldBack(section, first)) return false;
  NPLogInfo(
      "%@ %@ is held back by its rollout until day %ld", kClassName, section.name(),
      static_cast<long>(NPRollout::dayOfWindow(NPRollout::installationIdentifier(), section.name(),
                                               NPRollout::windowOfSection(section)->days)));
  return true;
}

namespace {

// The application package section's name the index gives this system: its "Debug" line, the
// exact system key, else the nearest lower system listed.
std::optional<std::string> applicationTarget(const NPINISection& index) {
  const std::string system = NPUpdateHelper::OSVersion();
  auto target = index.valueForKey("Debug");
  if (!target) target = index.valueForKey(std::string(kLatestVersionPrefix) + system);
  if (!target) {
    // The nearest lower system version listed, reading versions as decimal numbers.
    const float s = VersionComparison::floatValue(system);
    float bound = VersionComparison::floatValue(kSystemVersionFloor);
    for (const auto& item : index.items()) {
      if (!item.key().starts_with(kLatestVersionPrefix)) continue;
      const float v = VersionComparison::floatValue(item.key().substr(kLatestVersionPrefix.size()));
      if (s > v && v > bound) {
        bound = v;
        target = std::string(item.value());
      }
    }
  }
  return target;
}

}  // namespace

std::shared_ptr<NPINISection> NPUpdateHelper::checkAppUpdate() const {
  auto ini = INI();
  auto index = ini ? ini->sectionWithName(NPApplicationSectionName) : nullptr;
  NPLogInfo("%s appVersionsSection:%@", NP_FUNCTION, index);
  if (!index) return nullptr;
  auto target = applicationTarget(*index);
  if (!target) return nullptr;

  auto section = ini->sectionWithName(*target);
  NPLogInfo("%s section for:%@", NP_FUNCTION, *target);
  if (!section) return nullptr;
  auto where = deploymentPathForSection(*section);
  if (!where) {
    NPLogError("%s: failed to get deployment path for section %@", NP_FUNCTION, section);
    return nullptr;
  }
  if (!foundation::FileManager::defaultManager().fileExistsAtPath(*where)) return section;
  auto bundle = foundation::Bundle::bundleWithPath(*where);
  if (!bundle) return section;
  auto local = bundle->objectForInfoDictionaryKey(NPBundleVersionKey);
  const std::string remote = offeredVersion(section->name());
  NPLogInfo("%s localVersion:%@, remoteVersion:%@", NP_FUNCTION, local, remote);
  // A bundle without a version counts as up to date.
  if (!local) return nullptr;
  return isOlder(local, remote) ? section : nullptr;
}

namespace {

// The data-file rule: due when the history has no entry, or records an older version than the
// section's "LatestVersion". A section without "LatestVersion" is not due once recorded.
std::shared_ptr<NPINISection> dueDataFile(const NPINI* ini, const NPUpdateHelper::History& history,
                                          const char* name) {
  auto section = ini ? ini->sectionWithName(name) : nullptr;
  auto recorded = history.find(name);
  // An unrecorded file is due even if its section has no "LatestVersion". The result is still null
  // when the manifest lacks the section.
  if (recorded == history.end()) return section;
  auto latest = section ? section->valueForKey("LatestVersion") : std::nullopt;
  if (!latest) return nullptr;
  return isOlder(recorded->second, *latest) ? section : nullptr;
}

}  // namespace

NPSectionList NPUpdateHelper::checkDeviceXMLAndIconUpdate() const {
  NPSectionList due;
  auto ini = INI();
  // Both files are judged against this one copy of the history.
  const auto recorded = history();
  for (const char* name : {NPDeviceXMLSectionName, NPDeviceIconSectionName}) {
    // A missing section is logged and skipped, so the other file can still be offered.
    if (!ini || !ini->sectionWithName(name)) {
      NPLogError("%s: failed to get section with name %@", NP_FUNCTION, name);
      continue;
    }
    if (auto section = dueDataFile(ini.get(), recorded, name)) due.push_back(section);
  }
  return due;
}

std::shared_ptr<NPINISection> NPUpdateHelper::checkSmartCardsUpdate() const {
  // The raw manifest pointer is used only during the call; the section returned is shared and
  // outlives it.
  return dueDataFile(INI().get(), history(), NPSmartCardsSectionName);
}

std::shared_ptr<NPINISection> NPUpdateHelper::checkNotificationsUpdate() const {
  return dueDataFile(INI().get(), history(), NPNotificationCardsSectionName);
}

std::shared_ptr<NPINISection> NPUpdateHelper::checkDeviceXMLUpdate() const {
  return dueDataFile(INI().get(), history(), NPDeviceXMLSectionName);
}

bool NPUpdateHelper::checkAppOSSupport() const {
  auto ini = INI();
  auto index = ini ? ini->sectionWithName(NPApplicationSectionName) : nullptr;
  NPLogInfo("%s appVersionsSection:%@", NP_FUNCTION, index);
  if (!index) return false;
  const auto v = foundation::ProcessInfo::operatingSystemVersion();
  const std::string system =
      foundation::format("%ld.%ld.%ld", v.majorVersion, v.minorVersion, v.patchVersion);
  auto atLeast = [&](const std::string& lowest) {
    return VersionComparison::compareVersion(system, lowest) != NSOrderedAscending;
  };
  if (auto minimum = ini->sectionWithName(NPMiniOSVersionSectionName))
    return atLeast(minimum->valueForKey("Version").value_or(""));
  if (index->valueForKey(std::string(kLatestVersionPrefix) + system)) return true;
  std::string lowest = "100.100";
  for (const auto& item : index->items()) {
    if (!item.key().starts_with(kLatestVersionPrefix)) continue;
    std::string listed(item.key().substr(kLatestVersionPrefix.size()));
    if (VersionComparison::compareVersion(listed, lowest) == NSOrderedAscending) lowest = listed;
  }
  return atLeast(lowest);
}

bool NPUpdateHelper::offersApplicationForSystem() const {
  auto ini = INI();
  auto index = ini ? ini->sectionWithName(NPApplicationSectionName) : nullptr;
  if (!index) return true;
  auto target = applicationTarget(*index);
  // A "Debug" line serves every system on purpose.
  return target && ini->sectionWithName(*target) &&
         (index->valueForKey("Debug") || checkAppOSSupport());
}

bool NPUpdateHelper::isSystemNotServed() const {
  return !foundation::FileManager::defaultManager().fileExistsAtPath(applicationBundlePath()) &&
         !offersApplicationForSystem();
}

void NPUpdateHelper::updatePlungInsWithFeatureNames(const std::vector<std::string>&) const {
  // Modules are installed only when the application index names one; nothing to do here.
}

NPSectionList NPUpdateHelper::updateList() const {
  NPSectionList list;
  if (auto app = checkAppUpdate()) list.push_back(app);
  // Modules are offered by their own package sections; without this no module would ever be
  // installed, since the application index names application packages only.
  for (auto& module : checkModulesUpdate()) list.push_back(module);
  for (auto& s : checkDeviceXMLAndIconUpdate()) list.push_back(s);
  if (auto cards = checkSmartCardsUpdate()) list.push_back(cards);
  if (auto notes = checkNotificationsUpdate()) list.push_back(notes);
  std::erase_if(list, [this](const auto& section) { return isHeldBackByRollout(*section); });
  return list;
}

void NPUpdateHelper::checkInstallerUpdateWithcompletionHandler(
    NPInstallerCheckHandler completionHandler) {
  // The captured reference keeps the helper alive until the queued work has finished.
  auto self = shared_from_this();
  queue().async([self, completionHandler = std::move(completionHandler)] {
    // Must come before this run creates temporary items of its own, because leftovers are
    // recognized by name shape alone. Only the first call sweeps; later ones return at once.
    self->removeLeftovers();
    foundation::ErrorPtr error;
    self->downloadUpdateINI(false, &error);
    std::shared_ptr<NPINISection> installer;
    // After a failed download the check is skipped, so the handler gets a null section together
    // with the error.
    if (!error) installer = self->checkInstallerUpdate();
    // Posted without waiting, so the block copies what it needs; the locals here may be gone when
    // it runs.
    dispatch::MainQueue::main().async([completionHandler, installer, error] {
      if (completionHandler) completionHandler(installer, error);
    });
  });
}

void NPUpdateHelper::checkUpdateWithcompletionHandler(NPUpdateCheckHandler completionHandler) {
  auto self = shared_from_this();
  queue().async([self, completionHandler = std::move(completionHandler)] {
    self->removeLeftovers();
    foundation::ErrorPtr error;
    self->downloadUpdateINI(false, &error);
    NPSectionList list;
    // Installing only data files and modules would hand over an application that is not there.
    if (!error && self->isSystemNotServed()) {
      error = NPUpdateHelperErrors::systemNotSupported(OSVersion());
      NPLogError("%@ %@", kClassName, error);
    }
    if (!error) list = self->updateList();
    // The queue waits while the callback runs, so the list cannot change behind it.
    dispatch::MainQueue::main().sync([&] {
      if (completionHandler) completionHandler(list, error, std::nullopt);
      if (!error && list.empty()) self->launchApp();
    });
  });
}

// Returns the installed version when the unpacked bundle would be a downgrade: 5.3 installed and
// 5.2 unpacked gives "5.3". No value means equal, newer or not comparable. Versions come from the
// bundles themselves, not from the section name.
std::optional<std::string> NPUpdateHelper::newerVersionReplacedBy(
    const NPINISection& section, const char* indexName, const std::string& unpackedBundle,
    const std::string& installedBundle) const {
  auto ini = INI();
  auto index = ini ? ini->sectionWithName(indexName) : nullptr;
  // A package named by the index's "Debug" entry may replace a newer version. An absent entry
  // equals no name, so the comparison then goes on.
  if (index && index->valueForKey("Debug") == section.name()) return std::nullopt;
  auto installed = foundation::Bundle::bundleWithPath(installedBundle);
  auto installedVersion =
      installed ? installed->objectForInfoDictionaryKey(NPBundleVersionKey) : std::nullopt;
  if (!installedVersion) return std::nullopt;
  auto offered = foundation::Bundle::bundleWithPath(unpackedBundle);
  auto offeredVersion =
      offered ? offered->objectForInfoDictionaryKey(NPBundleVersionKey) : std::nullopt;
  // A bundle without a version is no comparison; whether it is fit to install is decided apart.
  if (offeredVersion && isOlder(offeredVersion, *installedVersion)) return installedVersion;
  return std::nullopt;
}
