// The current user's processes, read from /proc.
//
// A process counts when its real user id is ours and it is alive (zombies and kernel threads
// have neither an executable nor a command line and are left out). A process is known by its
// executable's full path and its leading arguments, never by the kernel's own process name
// (comm, what pgrep -x compares), which is cut at 15 bytes: "corvane-sample-A" and
// "corvane-sample-B" would look alike there.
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
  // The first three arguments at most, argv[0] first: a script started through its "#!" line
  // runs as its interpreter, with the script's path as argv[1] (argv[2] after an option).
  std::vector<std::string> leadingArguments;
};

// In ascending pid order; includes the calling process.
std::vector<ProcessEntry> currentUserProcesses();

// The same, kept to the processes that run from below folder (a path ending in "/"): their
// executable lies there, or one of their first three arguments after argv[0] does (the script
// an interpreter runs). Reads only what decides that: the executable link of each process, its
// command line only when that link does not, and its owner only for a process that matches.
std::vector<ProcessEntry> currentUserProcessesRunningFrom(const std::string& folder);

// /proc/PID/exe of a process, without the " (deleted)" the kernel adds once the file has been
// replaced; empty when it cannot be read.
std::string executablePathOfProcess(pid_t pid);

}  // namespace sys
