// Shared pieces of the system tests: waiting for other processes, copies of the sample bundle,
// the sample application's launch record, and cleanup of what a test started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Foundation/Value.h"

namespace systest {

// Checks predicate every 20 ms until it holds (true) or the time is up (false).
bool eventually(const std::function<bool()>& predicate,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The sample Corvane.app of the build tree.
std::string sampleBundle();

// Copies the sample bundle to folder/<name>.app, changes the given Info.plist entries (and
// renames the program when CFBundleExecutable changes) and returns the copy's path.
std::string copySampleBundle(const std::string& folder, const std::string& name,
                             const foundation::Dictionary& infoChanges = {});

// <Support>/Corvane/launch-arguments.txt: one line per start of a sample application.
std::string launchRecordPath();
std::vector<std::string> launchRecordLines();
void clearLaunchRecord();

// A text unique to this test process, for names that other test binaries running at the same
// time must not share.
std::string uniqueSuffix();

// Field of /proc/PID/stat after the command name (3 = state, 4 = parent pid, 6 = session).
long statField(pid_t pid, int field);

// SIGKILLs, when it goes away, every process id it was given: the processes a test started.
class StartedProcesses {
 public:
  void add(pid_t pid) { pids_.push_back(pid); }
  ~StartedProcesses();

 private:
  std::vector<pid_t> pids_;
};

}  // namespace systest
