#include "Installer/NPIInstanceGuard.h"

#include <cerrno>
#include <iostream>
#include <thread>

#include "App/Model/NPSettingsKeys.h"
#include "Installer/Shell/NPIShell.h"
#include "Platform/Foundation/SearchPaths.h"

namespace NPIInstanceGuard {

namespace {

// The installer that relaunches itself starts while the old one is still quitting.
constexpr auto kPredecessorGrace = std::chrono::seconds(5);
// The holder of the lock listens right after taking it; a request may come just before.
constexpr auto kActivationPatience = std::chrono::seconds(2);
constexpr auto kActivationRetry = std::chrono::milliseconds(20);

void activateHolder() {
  const auto deadline = std::chrono::steady_clock::now() + kActivationPatience;
  while (!sys::SingleInstance::activateRunningInstance(NPInstallerBundleIdentifier) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kActivationRetry);
}

}  // namespace

Listener listen(std::function<void()> onActivate, const std::vector<std::string>& arguments) {
  const auto wait = NPIShell::windowOriginFromArguments(arguments)
                        ? std::chrono::milliseconds(kPredecessorGrace)
                        : std::chrono::milliseconds(0);
  std::string notice;
  foundation::SearchPaths::runtimeDirectory(&notice);
  if (!notice.empty()) std::cerr << "warning: refusing " << notice << std::endl;
  foundation::ErrorPtr error;
  auto listener =
      sys::SingleInstance::listen(NPInstallerBundleIdentifier, std::move(onActivate), &error, wait);
  if (listener) return {std::move(listener), false, nullptr};
  if (error && error->code() == EADDRINUSE) {
    activateHolder();
    return {nullptr, true, nullptr};
  }
  return {nullptr, false, error};
}

}  // namespace NPIInstanceGuard
