// Which program opens the web addresses of the window's links. By default the desktop's own
// handler (the user's browser, through the desktop's URL opener). The setting
// "URLOpenerProgram" names a program to run instead, with the address as its only argument
// and without a shell: a kiosk's browser, or a stand-in that records the address for a test.
// It is started detached and not waited for; opening counts as done once it has started.
// Main thread only.
#pragma once

#include <optional>
#include <string>

namespace NPIURLOpener {

inline constexpr const char* ProgramKey = "URLOpenerProgram";

// Puts the program of the setting (when it is set and not empty) in place of the desktop's
// handler, or the desktop's handler back.
void useProgramFromSettings();
// The same for a given program (absent or empty: the desktop's handler).
void useProgram(const std::optional<std::string>& program);

}  // namespace NPIURLOpener
