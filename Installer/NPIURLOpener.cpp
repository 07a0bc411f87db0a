/*
 * Swaps the workspace's process-wide URL opener for one that starts the chosen program, or clears
 * it again.
 */
#include "Installer/NPIURLOpener.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Kit/Workspace.h"
#include "Platform/System/Process.h"

namespace NPIURLOpener {

void useProgram(const std::optional<std::string>& program) {
  if (!program || program->empty()) {
    kit::Workspace::setURLOpener(nullptr);
    return;
  }
  // The program's name is copied into the closure, which outlives this call. A failed start is
  // logged and answered with false; the desktop's handler is not tried instead.
  kit::Workspace::setURLOpener([program = *program](const std::string& url) {
    foundation::ErrorPtr error;
    if (sys::Process::startDetached(program, {url}, {}, &error)) return true;
    NPLogError("%@ could not start %@: %@", ProgramKey, program, error);
    return false;
  });
}

void useProgramFromSettings() {
  useProgram(foundation::UserDefaults::standardUserDefaults()->stringForKey(ProgramKey));
}

}  // namespace NPIURLOpener
