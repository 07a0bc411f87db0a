#include "Installer/NPIUnattended.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "App/Model/NPSettingsKeys.h"
#include "App/Model/NPUpdateHelper.h"
#include "Core/Model/NPNetworkHelper.h"
#include "Installer/Controllers/Flow/NPIConsoleScreen.h"
#include "Installer/Controllers/Flow/NPIFlowController.h"
#include "Installer/NPIInstanceGuard.h"
#include "Installer/Shell/NPIShell.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"

namespace NPIUnattended {

namespace {

constexpr const char* kClassName = "NPIUnattended";
constexpr auto kRelaunchMarkerLifetime = std::chrono::minutes(10);

void registerDefaultSettings() {
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  if (auto path = foundation::Bundle::mainBundle()->pathForResource("PlexoUserDefaults", "plist")) {
    if (auto registered = foundation::PropertyList::readDictionary(*path))
      defaults->registerDefaults(*registered);
  }
  defaults->synchronize();
}

}  // namespace

std::string relaunchMarkerPath() {
  return foundation::path::join(foundation::SearchPaths::applicationSupportDirectory(),
                                "Corvane/InstallerUnattendedRelaunch");
}

bool isRequested(std::vector<std::string>& arguments) {
  // An explicit argument wins before the marker is looked at, so a marker left on disk stays there
  // in that case.
  if (std::find(arguments.begin(), arguments.end(), kArgument) != arguments.end()) return true;
  if (!NPIShell::windowOriginFromArguments(arguments)) return false;
  namespace fs = std::filesystem;
  const std::string marker = relaunchMarkerPath();
  std::error_code error;
  // With an error code this does not throw; a missing marker simply means the relaunch was not an
  // unattended one.
  const auto written = fs::last_write_time(marker, error);
  if (error) return false;
  const bool fresh = fs::file_time_type::clock::now() - written < kRelaunchMarkerLifetime;
  auto& files = foundation::FileManager::defaultManager();
  // Read before it is removed, and removed even when too old, so one marker can turn at most one
  // relaunch unattended.
  const auto contents = files.contentsOfOwnFileAtPath(marker);
  files.removeItemAtPath(marker);
  if (!fresh) return false;
  arguments.push_back(kArgument);
  // Unreadable or different contents still give an unattended run, but without the license answer,
  // which has to match the argument exactly.
  const std::string answer = contents ? std::string(contents->begin(), contents->end()) : "";
  if (answer == NPIConsoleScreen::kAcceptLicenseArgument)
    arguments.push_back(NPIConsoleScreen::kAcceptLicenseArgument);
  return true;
}

int run(const std::vector<std::string>& arguments) {
  auto queue = std::make_shared<dispatch::RunLoopMainQueue>();
  dispatch::MainQueue::install(queue);
  auto guard = NPIInstanceGuard::listen([] {}, arguments);
  if (guard.anotherInstallerListens) {
    std::cerr << NPLocalizedString("IDS_UNATTENDED_ANOTHER_INSTALLER") << std::endl;
    return kAnotherInstallerRuns;
  }
  if (guard.refused) {
    std::cerr << "Corvane Installer cannot start: " << guard.refused->localizedDescription()
              << std::endl;
    return kFailed;
  }

  NPIShell::setupLogging();
  NPLogError("%@ unattended run of version %@, start parameters %@", kClassName,
             foundation::Bundle::mainBundle()->objectForInfoDictionaryKey(NPBundleVersionKey),
             arguments);
  if (!NPIShell::windowOriginFromArguments(arguments))
    foundation::UserDefaults::standardUserDefaults()->setDate(NPInstallerLastLaunchDateKey,
                                                              foundation::Date::now());
  registerDefaultSettings();

  const bool acceptLicense = NPIConsoleScreen::acceptsLicense(arguments);
  std::optional<int> status;
  NPIConsoleScreen screen(std::cout, std::cerr, acceptLicense, [&status](int s) { status = s; });
  auto engine = NPUpdateHelper::sharedInstance();
  auto flow = NPIFlowController::initWithScreen(screen, engine);
  screen.bindFlow(flow);
  engine->setTerminateHandler([&status, &flow, &engine] {
    if (flow->updateStep() == NPUpdateStep::InstallerUpdated) {
      std::cout << NPLocalizedString("IDS_UNATTENDED_INSTALLER_UPDATED") << std::endl;
      status = kInstallerUpdated;
    } else {
      std::cout << NPLocalizedString(engine->applicationWasRunning()
                                         ? "IDS_UNATTENDED_ALREADY_RUNNING"
                                         : "IDS_UNATTENDED_HANDED_OVER")
                << std::endl;
      status = kHandedOver;
    }
  });

  flow->start();
  NPNetworkHelper::sharedInstance();
  auto& files = foundation::FileManager::defaultManager();
  bool markerWritten = false;
  const auto finished = [&] {
    // The installer relaunched after a self-update must go on unattended too.
    if (!markerWritten && flow->updateStep() == NPUpdateStep::UpdatingInstaller)
      markerWritten = files.writeAtomically(
          relaunchMarkerPath(), acceptLicense ? NPIConsoleScreen::kAcceptLicenseArgument : "");
    // Unattended, nobody waits for the network to come back: every error ends the run.
    return status.has_value() || flow->hasError();
  };
  while (!finished()) queue->runUntil(finished, std::chrono::hours(1));
  if (!status) status = kFailed;
  if (markerWritten && *status != kInstallerUpdated) files.removeItemAtPath(relaunchMarkerPath());
  NPLogError("%@ unattended run ends with status %d", kClassName, *status);
  return *status;
}

}  // namespace NPIUnattended
