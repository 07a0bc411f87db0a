#include "App/Model/NPModuleReport.h"

#include <vector>

#include "Platform/Foundation/Format.h"

namespace {

std::vector<std::string> splitAtUnderscores(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = name.find('_', start);
    parts.push_back(name.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::optional<foundation::Dictionary> NPModuleReport::record(const std::string& sectionName,
                                                             const foundation::ErrorPtr& error,
                                                             bool firstInstall, std::int64_t size,
                                                             std::int64_t durationMilliseconds) {
  auto parts = splitAtUnderscores(sectionName);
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
