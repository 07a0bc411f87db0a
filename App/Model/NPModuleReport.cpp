/*
 * Builds the record for one module installation attempt from the section's name, its error and its
 * figures.
 */
#include "App/Model/NPModuleReport.h"

#include "App/Model/NPSectionType.h"
#include "Platform/Foundation/Format.h"

std::optional<foundation::Dictionary> NPModuleReport::record(const std::string& sectionName,
                                                             const foundation::ErrorPtr& error,
                                                             bool firstInstall, std::int64_t size,
                                                             std::int64_t durationMilliseconds) {
  auto parts = NPSectionNameParts(sectionName);
  // "Mac_Module_Camera_1.2" has four parts, with "Camera" at index 2 and "1.2" at 3. A version
  // containing "_" would make five and give no record. The first two parts are not compared with
  // anything.
  if (parts.size() != 4) return std::nullopt;
  foundation::Dictionary report;
  report.set(kModuleName, parts[2]);
  report.set(kModuleVersion, parts[3]);
  report.set(kFirstInstallation, firstInstall);
  report.set(kModuleDownloadSize, static_cast<long long>(size));
  report.set(kModuleDownloadDuration, static_cast<long long>(durationMilliseconds));
  report.set(kModuleInstallStatus, error ? "install_failure" : "success");
  report.set(kModuleFailureReason, error ? foundation::format("%@", error) : std::string());
  return report;
}
