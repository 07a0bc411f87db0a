// Plug-in modules: which module packages are due, and the install report of each attempt.
#include <map>

#include "App/Model/NPModuleReport.h"
#include "App/Model/NPUpdateHelper.h"
#include "Core/Extensions/VersionComparison.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace {

// Picks the module packages that need installing and announces how each installation went.
// checkModulesUpdate reduces the manifest to one package per module, the newest, and then compares
// it with the version in the installed bundle. sendModuleInfo builds a report on the calling
// thread and posts it on the main queue.
constexpr const char* kClassName = "NPUpdateHelper";

// "<prefix>_<prefix>_<name>_<version>" -> (name, version).
std::pair<std::string, std::string> moduleNameAndVersion(const std::string& sectionName) {
  // Searches from the end and relies on the underscores being there, which the four-part check in
  // typeOfSection ensures. For "a_b_c_1.2" versionAt is 5 and nameAt is 3, giving "c" and "1.2".
  auto versionAt = sectionName.rfind('_');
  auto nameAt = sectionName.rfind('_', versionAt - 1);
  return {sectionName.substr(nameAt + 1, versionAt - nameAt - 1),
          sectionName.substr(versionAt + 1)};
}

}  // namespace

NPSectionList NPUpdateHelper::checkModulesUpdate() const {
  auto ini = INI();
  if (!ini) return {};
  // The newest package of each module, in the order the modules first appear.
  std::vector<std::string> order;
  std::map<std::string, std::shared_ptr<NPINISection>> newest;
  for (const auto& section : ini->sections()) {
    if (typeOfSection(*section) != NPSectionTypeModulePackage) continue;
    auto [name, version] = moduleNameAndVersion(section->name());
    auto known = newest.find(name);
    if (known == newest.end()) {
      // The map sorts by name, so the manifest's order has to be kept separately.
      order.push_back(name);
      newest[name] = section;
    } else if (VersionComparison::compareVersion(moduleNameAndVersion(known->second->name()).second,
                                                 version) == NSOrderedAscending) {
      // Replaced only by a strictly newer version; of two equal ones the first stays.
      known->second = section;
    }
  }
  NPSectionList due;
  for (const auto& name : order) {
    const auto& section = newest[name];
    auto installed = currentVersionOfPlugin(*section);
    // A module that is absent, or whose version cannot be read, counts as due. An equal or newer
    // installed version does not.
    if (!installed ||
        VersionComparison::compareVersion(
            *installed, moduleNameAndVersion(section->name()).second) == NSOrderedAscending)
      due.push_back(section);
  }
  return due;
}

void NPUpdateHelper::sendModuleInfo(const NPINISection& section, const foundation::ErrorPtr& error,
                                    bool firstInstall, std::int64_t size, std::int64_t duration) {
  auto report = NPModuleReport::record(section.name(), error, firstInstall, size, duration);
  if (!report) {
    NPLogError("%@: wrong section title %@", kClassName, section.name());
    return;
  }
  // The report is moved into the closure, so nothing refers to section or error once this method
  // has returned.
  dispatch::MainQueue::main().async([report = std::move(*report)] {
    foundation::NotificationCenter::defaultCenter().post(NPPlugInInstalledNotification, report);
  });
}
