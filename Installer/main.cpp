// The installer's process entry: the unattended run for "--unattended", else the windowed
// application, which the program loads from its window module (NPIWindowModule.h) so that an
// unattended run never maps the window toolkit.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Installer/NPIUnattended.h"
#include "Installer/NPIWindowModule.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ProcessInfo.h"

int main(int argc, char** argv) {
  // Local time from the system's zone file, read once. Without TZ the C library looks at the
  // file again on every conversion: one stat per entry of an archive being unpacked. Set here,
  // before any thread exists to read the environment meanwhile.
  setenv("TZ", ":/etc/localtime", 0);
  foundation::ProcessInfo::setArguments(argc, argv);
  foundation::setLocale();
  std::vector<std::string> arguments = foundation::ProcessInfo::arguments();
  const int status = NPIUnattended::isRequested(arguments) ? NPIUnattended::run(arguments)
                                                           : NPIWindowModule::run(arguments);
  // Ends without running static destructors: the engine's queue and the network monitor are
  // process-wide and may be waiting for the main thread, which is gone by then.
  foundation::Log::flush();
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}
