// One running instance per bundle identifier and user, and activation of that instance.
//
// Both live in the user's runtime folder (foundation::SearchPaths::runtimeDirectory(): a folder
// of ours with mode 0700 and the same one for every process of the user, so no other account
// can create, replace or reach what is inside; without one there is no listener):
//   "<bundle identifier>.lock"    a lock file, held (flock) by the running instance for as long
//                                 as it runs; the kernel lets it go when the process ends
//   "<bundle identifier>.socket"  the running instance's activation listener, a local stream
//                                 socket, bound only by the holder of the lock
// The lock decides: of two instances started at the same moment exactly one takes it and
// listens, the other finds it taken and activates the first. The folder is opened once and
// checked (ours, 0700, not a link), every name inside it is opened relative to that descriptor
// and never through a link, and a lock that is not a plain file of ours (a FIFO, a folder, a
// link) is refused. Both ends still check the other's user id (SO_PEERCRED). A request is the
// text "activate"; the listener answers "ok" once it has queued its callback.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Foundation/Error.h"
#include "Platform/System/FileDescriptor.h"

namespace sys {

class SingleInstance {
 public:
  // Sends "activate" to this user's listener for bundleIdentifier. true when one answered;
  // false when none listens (or it did not answer within 2 s). Blocks the caller; any thread.
  static bool activateRunningInstance(const std::string& bundleIdentifier);

  // Takes the lock and starts listening on a thread of its own; onActivate runs on the main
  // queue (dispatch::MainQueue) once per accepted request. Null with *error when another process
  // of this user holds the lock for bundleIdentifier (NSPOSIXErrorDomain EADDRINUSE; waited for
  // up to waitForLock first) or the lock or socket cannot be made (another code, EPERM when no
  // runtime folder serves or the lock is no plain file of ours; the description says why).
  static std::unique_ptr<SingleInstance> listen(
      const std::string& bundleIdentifier, std::function<void()> onActivate,
      foundation::ErrorPtr* error = nullptr,
      std::chrono::milliseconds waitForLock = std::chrono::milliseconds(0));

  // Stops listening, joins the thread and lets the lock go; safe to call twice. Requests
  // already queued on the main queue still run.
  void stop();
  ~SingleInstance();

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  SingleInstance(FileDescriptor folder, FileDescriptor lock, FileDescriptor socket,
                 FileDescriptor wakeUp, std::string socketName, std::function<void()> onActivate);

 private:
  void serve();
  void answer(int connection);

  FileDescriptor folder_;  // the runtime folder, as checked
  FileDescriptor lock_;
  FileDescriptor socket_;
  FileDescriptor wakeUp_;  // eventfd: written by stop() to end serve()
  std::string socketName_;
  std::function<void()> onActivate_;
  std::thread thread_;
};

}  // namespace sys
