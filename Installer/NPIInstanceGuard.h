// One installer per user at a time. The guard runs before the application object exists: it
// takes this user's installer lock (see sys::SingleInstance) and answers activation requests
// from then on; when another installer of this user holds the lock, it brings that one to the
// front instead, and the caller ends the process. Of two installers started at the same moment
// exactly one runs.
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
};

// Starts answering activation requests with onActivate (on the main queue). An installer that
// relaunches itself after a self-update (its arguments carry "-NPWindowOrigin") waits a few
// seconds for its predecessor to quit first. A listener that cannot be made for another reason
// is logged and the installer runs without one.
Listener listen(std::function<void()> onActivate, const std::vector<std::string>& arguments);

}  // namespace NPIInstanceGuard
