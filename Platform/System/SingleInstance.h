// Activation of a running instance: one listener per bundle identifier and user.
//
// The listener is a local stream socket in the abstract namespace, named
// "\0<bundle identifier>.<uid>"; it vanishes with its process, so no stale file is ever left.
// A request is the text "activate"; the listener answers "ok" once it has queued its callback.
// Abstract names carry no file permissions, so both ends check the other's user id
// (SO_PEERCRED): a listener serves only its own user, and a client talks only to a listener of
// its own user, so another account can neither raise our window nor squat our name to swallow
// the request.
#pragma once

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

  // Starts listening on a thread of its own; onActivate runs on the main queue
  // (dispatch::MainQueue) once per accepted request. Null with *error when another process of
  // this user already listens for bundleIdentifier (NSPOSIXErrorDomain EADDRINUSE) or the socket
  // cannot be made.
  static std::unique_ptr<SingleInstance> listen(const std::string& bundleIdentifier,
                                                std::function<void()> onActivate,
                                                foundation::ErrorPtr* error = nullptr);

  // Stops listening and joins the thread; safe to call twice. Requests already queued on the
  // main queue still run.
  void stop();
  ~SingleInstance();

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  SingleInstance(FileDescriptor socket, FileDescriptor wakeUp, std::function<void()> onActivate);

 private:
  void serve();
  void answer(int connection);

  FileDescriptor socket_;
  FileDescriptor wakeUp_;  // eventfd: written by stop() to end serve()
  std::function<void()> onActivate_;
  std::thread thread_;
};

}  // namespace sys
