#include "Installer/NPIWindowModule.h"

#include <dlfcn.h>

#include <iostream>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"

namespace NPIWindowModule {

std::string path() {
  return foundation::path::join(foundation::Bundle::mainBundle()->bundlePath(),
                                "Contents/Frameworks/libCorvaneInstallerWindow.so");
}

int run(const std::vector<std::string>& arguments) {
  const std::string module = path();
  // Bound lazily like the libraries the dynamic loader maps at start; kept for the process.
  void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    std::cerr << "cannot load the installer's window: " << ::dlerror() << std::endl;
    return 1;
  }
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kEntrySymbol));
  if (!entry) {
    std::cerr << "cannot load the installer's window: " << module << " has no " << kEntrySymbol
              << std::endl;
    return 1;
  }
  return entry(arguments);
}

}  // namespace NPIWindowModule
