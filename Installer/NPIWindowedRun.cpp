// The windowed process, the entry of the installer's window module (see NPIWindowModule.h):
// the single-instance guard, then the main interface on the application's run loop.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Installer/Interface/NPIMainInterface.h"
#include "Installer/NPIInstanceGuard.h"
#include "Installer/NPIURLOpener.h"
#include "Installer/NPIWindowModule.h"
#include "Platform/Kit/Application.h"

namespace {

constexpr const char* kScreenshotsArgument = "--screenshots";

std::optional<std::string> screenshotFolder(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == kScreenshotsArgument) return arguments[i + 1];
  }
  return std::nullopt;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int NPIWindowModuleRun(
    const std::vector<std::string>& arguments) {
  static_assert(std::is_same_v<decltype(&NPIWindowModuleRun), NPIWindowModule::Entry>);
  // Logging is not set up yet; this line goes to the console only.
  std::cerr << "killApplication" << std::endl;
  auto& app = kit::Application::shared();
  auto guard = NPIInstanceGuard::listen([&app] { app.activate(true); }, arguments);
  if (guard.anotherInstallerListens) return 0;
  if (guard.refused) {
    std::cerr << "Corvane Installer cannot start: " << guard.refused->localizedDescription()
              << std::endl;
    return 1;
  }

  NPIURLOpener::useProgramFromSettings();
  auto interface = NPIMainInterface::load();
  interface.delegate->setScreenshotFolder(screenshotFolder(arguments));
  app.setMainMenu(interface.mainMenu);
  app.setDelegate(interface.delegate);
  return app.run();
}
