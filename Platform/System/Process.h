// Child processes: run a program and wait for it, or start one that outlives us.
//
// A program is started directly with its argument vector (execve), never through a shell; a
// caller that wants shell syntax runs /bin/bash or /bin/sh with "-c" itself. A program name
// without "/" is looked up in PATH. The child gets /dev/null as standard input, an empty signal
// mask, default signal handlers, and none of our file descriptors beyond 0, 1 and 2, so a
// listening socket or a lock of ours never leaks into it.
//
// Texts containing a NUL character cannot be passed to a program (the kernel would cut them
// short); such a call fails with EINVAL instead of running something else than asked.
//
// Failures to start come back as NSPOSIXErrorDomain errors with the errno as code and a
// localized description naming the program. A program that starts and then fails is a result,
// not an error. Both calls block only the calling thread and may be used from any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace sys {

struct ProcessOptions {
  // Working folder of the child; absent: ours for run(), "/" for startDetached(), so a detached
  // child never pins a folder we are about to remove.
  std::optional<std::string> workingDirectory;
  // The child's whole environment as "NAME=value" entries; absent: a copy of ours.
  std::optional<std::vector<std::string>> environment;
  // run() only: standard error goes into standardOutput, interleaved as written.
  bool combineOutput = false;
};

struct ProcessResult {
  int exitStatus = 0;         // the exit status, when terminationSignal is 0
  int terminationSignal = 0;  // the signal that ended the child, 0 when it exited
  std::string standardOutput;
  std::string standardError;  // empty with combineOutput
  bool succeeded() const { return terminationSignal == 0 && exitStatus == 0; }
};

class Process {
 public:
  // Runs program with arguments (not counting argv[0], which is the program itself), collects
  // its output and waits until it has ended. Absent, with *error, when it could not be started.
  static std::optional<ProcessResult> run(const std::string& program,
                                          const std::vector<std::string>& arguments,
                                          const ProcessOptions& options = {},
                                          foundation::ErrorPtr* error = nullptr);

  // Starts program in a session of its own (setsid), standard streams on /dev/null, and returns
  // its process id without waiting for it. The child is not ours: an intermediate process starts
  // it and is reaped here before returning, so the child is adopted by the system and leaves no
  // zombie behind, and it keeps running when we quit. Absent, with *error, when the program could
  // not be started (reported by the child before its exec).
  static std::optional<pid_t> startDetached(const std::string& program,
                                            const std::vector<std::string>& arguments,
                                            const ProcessOptions& options = {},
                                            foundation::ErrorPtr* error = nullptr);
};

}  // namespace sys
