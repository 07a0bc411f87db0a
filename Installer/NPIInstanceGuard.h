// One installer per user at a time. The guard runs before the application object exists: it
// takes this user's installer lock (see sys::SingleInstance) and answers activation requests
// from then on; when another installer of this user holds the lock, it brings that one to the
// front instead, and the caller ends the process. Of two installers started at the same moment
// exactly one runs. When no lock can be had at all (no runtime folder of the user's own, or
// something that is no plain file of ours at the lock's name) the installer does not run
// either: running without the lock is how two installers end up working on one installation.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/System/SingleInstance.h"

namespace NPIInstanceGuard {

struct Listener {
  std::unique_ptr<sys::SingleInstance> listener;
  // Another installer of this user runs (and has been asked to come to the front).
  bool anotherInstallerListens = false;
  // Why no lock could be had; the caller ends the process with a failure.
  foundation::ErrorPtr refused;
};

// Starts answering activation requests with onActivate (on the main queue). An installer that
// relaunches itself after a self-update (its arguments carry "-NPWindowOrigin") waits a few
// seconds for its predecessor to quit first. A runtime folder that was refused in favour of
// another is reported on standard error (logging is not set up yet), so it never goes unseen.
Listener listen(std::function<void()> onActivate, const std::vector<std::string>& arguments);

}  // namespace NPIInstanceGuard
