// Running applications: the current user's processes that run from a bundle whose Info.plist
// has a given CFBundleIdentifier: their executable lies in the bundle
// (…/Name.app/Contents/MacOS/…), or they are the interpreter of a script that lies there (a
// launcher script started through its
// "#!" line).
//
// The calling process itself is never listed: an application that asks who else runs with its
// own identifier (the single-instance guard at start-up) must not find itself.
//
// Each entry holds a pidfd of its process, taken and checked against the executable while
// listing, so forceTerminate() can only ever reach that process, even when its pid has been
// reused by the time it is called. Entries are snapshots; any thread.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/System/FileDescriptor.h"

namespace sys {

class RunningApplication {
 public:
  // In ascending pid order; empty when none runs.
  static std::vector<std::shared_ptr<RunningApplication>> runningApplicationsWithBundleIdentifier(
      const std::string& bundleIdentifier);

  // The same, kept to those that run from the bundle at bundlePath (its real path, as /proc
  // shows it): one narrow pass over /proc (see currentUserProcessesRunningFrom) and one read of
  // that bundle's Info.plist, when anything runs from it.
  static std::vector<std::shared_ptr<RunningApplication>> runningApplicationsWithBundleIdentifier(
      const std::string& bundleIdentifier, const std::string& bundlePath);

  pid_t processIdentifier() const { return pid_; }
  const std::string& bundleIdentifier() const { return bundleIdentifier_; }
  const std::string& bundlePath() const { return bundlePath_; }
  const std::string& executablePath() const { return executablePath_; }

  // Sends SIGTERM: the application is asked to quit and may save first. Returns at once; true
  // when the signal was sent, false when the process had already ended or refuses us.
  bool terminate();
  // Sends SIGKILL: the application gets no chance to save or refuse. Otherwise as terminate().
  bool forceTerminate();
  // Whether the process has ended (it may still be a zombie of its parent).
  bool isTerminated() const;
  // Asks the application to bring its windows to the front, through the activation listener it
  // runs for its bundle identifier (SingleInstance); false when it runs none.
  bool activate() const;

  RunningApplication(pid_t pid, FileDescriptor pidfd, std::string bundleIdentifier,
                     std::string bundlePath, std::string executablePath);

 private:
  pid_t pid_;
  FileDescriptor pidfd_;  // invalid only on kernels without pidfd (before 5.3)
  std::string bundleIdentifier_;
  std::string bundlePath_;
  std::string executablePath_;
};

// The bundle that holds an executable path: the innermost ….app folder directly above
// Contents/MacOS/; empty when the path does not lie in one.
std::string bundlePathForExecutable(const std::string& executablePath);

struct ProcessEntry;
// The bundle a process runs from, as listed above; empty when none.
std::string bundlePathForProcess(const ProcessEntry& process);

}  // namespace sys
