#include "Installer/NPIInstanceGuard.h"

#include <cerrno>

#include "App/Model/NPSettingsKeys.h"
#include "Platform/Foundation/Log.h"
#include "Platform/System/RunningApplication.h"

namespace NPIInstanceGuard {

bool activateRunningInstaller() {
  const auto running =
      sys::RunningApplication::runningApplicationsWithBundleIdentifier(NPInstallerBundleIdentifier);
  if (running.empty()) return false;
  running.front()->activate();
  return true;
}

Listener listen(std::function<void()> onActivate) {
  foundation::ErrorPtr error;
  auto listener =
      sys::SingleInstance::listen(NPInstallerBundleIdentifier, std::move(onActivate), &error);
  if (listener) return {std::move(listener), false};
  if (error && error->code() == EADDRINUSE) {
    sys::SingleInstance::activateRunningInstance(NPInstallerBundleIdentifier);
    return {nullptr, true};
  }
  NPLogError("%@ no activation listener: %@", "NPIInstanceGuard", error);
  return {nullptr, false};
}

}  // namespace NPIInstanceGuard
