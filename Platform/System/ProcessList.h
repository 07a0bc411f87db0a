// The current user's processes, read from /proc.
//
// A process counts when its real user id is ours and it is alive (zombies and kernel threads
// have neither an executable nor a command line and are left out). Its executable name is the
// file name of /proc/PID/exe, and only when that cannot be read (a process that made itself
// non-dumpable) the file name of argv[0]. The kernel's own process name (comm, what pgrep -x
// compares) is cut at 15 bytes, so it is never used: "corvane-sample-A" and "corvane-sample-B"
// would look alike there.
//
// A snapshot: processes come and go while it is read. Any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sys {

struct ProcessEntry {
  pid_t pid = 0;
  std::string executablePath;  // empty when /proc/PID/exe cannot be read
  std::string executableName;  // never empty
  // The first three arguments at most, argv[0] first: a script started through its "#!" line
  // runs as its interpreter, with the script's path as argv[1] (argv[2] after an option).
  std::vector<std::string> leadingArguments;
};

// In ascending pid order; includes the calling process.
std::vector<ProcessEntry> currentUserProcesses();

// Whether one of the current user's processes has exactly this executable name.
bool isProcessRunningWithExecutableName(const std::string& name);

// /proc/PID/exe of a process, without the " (deleted)" the kernel adds once the file has been
// replaced; empty when it cannot be read.
std::string executablePathOfProcess(pid_t pid);

}  // namespace sys
