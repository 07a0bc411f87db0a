// One installer per user at a time. The guard runs before the application object exists: it
// looks for another running installer (by the bundle identifier of its bundle) and brings that
// one to the front. The listener lets a later launch find and raise this one.
#pragma once

#include <functional>
#include <memory>

#include "Platform/System/SingleInstance.h"

namespace NPIInstanceGuard {

// Activates the first other running installer (all its windows, ignoring other applications).
// True when there was one: the caller ends the process then.
bool activateRunningInstaller();

// Starts answering activation requests with onActivate (on the main queue). Null when another
// installer of this user already listens, which happens when two start at the same moment: that
// one has been activated then, and the caller ends the process too. A listener that cannot be
// made for another reason is logged and the installer runs without one.
struct Listener {
  std::unique_ptr<sys::SingleInstance> listener;
  bool anotherInstallerListens = false;
};
Listener listen(std::function<void()> onActivate);

}  // namespace NPIInstanceGuard
