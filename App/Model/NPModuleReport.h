// The module install report: one in-process notification per installation attempt of a plug-in
// module package, posted by the section update run through NPUpdateHelper::sendModuleInfo.
//
// The notification is "NPPlugInInstalledNotification" on the local default notification centre,
// with no sender, posted asynchronously on the main thread in the order the reports were made.
// Its user information is the record below. Nothing in the installer observes it; it is there
// for whoever in the process wants to count module installations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

inline constexpr const char* NPPlugInInstalledNotification = "NPPlugInInstalledNotification";

struct NPModuleReport {
  // Keys of the record.
  static constexpr const char* kModuleName = "moduleName";
  static constexpr const char* kModuleVersion = "moduleVersion";
  static constexpr const char* kFirstInstallation = "firstInstallation";
  static constexpr const char* kModuleDownloadSize = "moduleDownloadSize";
  static constexpr const char* kModuleDownloadDuration = "moduleDownloadDuration";
  static constexpr const char* kModuleInstallStatus = "moduleInstallStatus";
  static constexpr const char* kModuleFailureReason = "moduleFailureReason";

  // The record for a module package section "<prefix>_<prefix>_<name>_<version>": name and
  // version from the third and fourth "_"-part, "success" or "install_failure" by whether there
  // is an error, and the error's full text as the reason (empty without one). Absent when the
  // name does not have exactly four "_"-parts.
  static std::optional<foundation::Dictionary> record(const std::string& sectionName,
                                                      const foundation::ErrorPtr& error,
                                                      bool firstInstall, std::int64_t size,
                                                      std::int64_t durationMilliseconds);
};
