// The window of the installer lives in a module of its own, Contents/Frameworks/
// libCorvaneInstallerWindow.so in the bundle, with everything that draws: the window toolkit
// and the libraries it needs (the GUI toolkit, its text shaping and Unicode tables, the
// accessibility bridge). The program itself links only the engine, so an unattended run loads
// none of that; the windowed run loads the module first thing, before any window exists.
//
// Main thread, once per process.
#pragma once

#include <string>
#include <vector>

namespace NPIWindowModule {

// The entry the module exports: the whole windowed process (single-instance guard, main
// interface, run loop); returns its exit status.
inline constexpr const char* kEntrySymbol = "NPIWindowModuleRun";
using Entry = int (*)(const std::vector<std::string>& arguments);

// The module's path inside the bundle the program runs from.
std::string path();

// Loads the module and runs its entry. When the module cannot be loaded the reason goes to
// standard error and the status is 1.
int run(const std::vector<std::string>& arguments);

}  // namespace NPIWindowModule
