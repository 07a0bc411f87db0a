// The installer's process entry: the unattended run for "--unattended", else the single-
// instance guard and the windowed application.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "Installer/Interface/NPIMainInterface.h"
#include "Installer/NPIInstanceGuard.h"
#include "Installer/NPIURLOpener.h"
#include "Installer/NPIUnattended.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Kit/Application.h"

namespace {

constexpr const char* kScreenshotsArgument = "--screenshots";

std::optional<std::string> screenshotFolder(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == kScreenshotsArgument) return arguments[i + 1];
  }
  return std::nullopt;
}

int runWindowed(const std::vector<std::string>& arguments) {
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

}  // namespace

int main(int argc, char** argv) {
  // Local time from the system's zone file, read once. Without TZ the C library looks at the
  // file again on every conversion: one stat per entry of an archive being unpacked. Set here,
  // before any thread exists to read the environment meanwhile.
  setenv("TZ", ":/etc/localtime", 0);
  foundation::ProcessInfo::setArguments(argc, argv);
  foundation::setLocale();
  std::vector<std::string> arguments = foundation::ProcessInfo::arguments();
  const int status = NPIUnattended::isRequested(arguments) ? NPIUnattended::run(arguments)
                                                           : runWindowed(arguments);
  // Ends without running static destructors: the engine's queue and the network monitor are
  // process-wide and may be waiting for the main thread, which is gone by then.
  foundation::Log::flush();
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}
