/*
 * Takes a snapshot of the user's processes by walking the numbered folders of /proc. Each folder
 * is first checked for its owner, then its executable link and first arguments are read into an
 * entry. A process may vanish between any two of these reads; the readers then yield false or
 * empty values, and the entry is dropped if nothing useful was obtained.
 */
#include "Platform/System/ProcessList.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sys {

namespace {

bool isOwnedByUs(const std::string& procDir) {
  std::ifstream status(procDir + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The first number after "Uid:" is the real user id; the effective and saved ones follow it.
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream fields(line.substr(4));
      long realUid = -1;
      fields >> realUid;
      return realUid == static_cast<long>(::getuid());
    }
  }
  return false;
}

std::vector<std::string> leadingArguments(const std::string& procDir) {
  std::ifstream cmdline(procDir + "/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  // The arguments in cmdline are separated by NUL characters, so blanks and line breaks inside one
  // survive.
  while (arguments.size() < 3 && std::getline(cmdline, argument, '\0'))
    arguments.push_back(argument);
  return arguments;
}

}  // namespace

std::string executablePathOfProcess(pid_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // readlink cuts a long target without notice, so a result that fills the whole buffer may be
  // incomplete and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
  target.resize(static_cast<std::size_t>(n));
  constexpr std::string_view deleted = " (deleted)";
  if (target.ends_with(deleted)) target.resize(target.size() - deleted.size());
  return target;
}

std::vector<ProcessEntry> currentUserProcesses() {
  std::vector<ProcessEntry> entries;
  DIR* proc = ::opendir("/proc");
  if (!proc) return entries;
  while (dirent* d = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(d->d_name, &end, 10);
    // Keeps only names that are numbers throughout: "self" converts to 0, and "12x" leaves end at
    // the "x".
    if (pid <= 0 || *end != '\0') continue;
    std::string dir = std::string("/proc/") + d->d_name;
    if (!isOwnedByUs(dir)) continue;
    ProcessEntry entry;
    entry.pid = static_cast<pid_t>(pid);
    entry.executablePath = executablePathOfProcess(entry.pid);
    entry.leadingArguments = leadingArguments(dir);
    // Either source is enough, so a process whose executable link is unreadable still gets an
    // entry with an empty path.
    const bool alive = !entry.executablePath.empty() ||
                       (!entry.leadingArguments.empty() && !entry.leadingArguments[0].empty());
    if (alive) entries.push_back(std::move(entry));
  }
  ::closedir(proc);
  // readdir promises no order; runningApplicationsWithBundleIdentifier passes this one on to its
  // callers.
  std::sort(entries.begin(), entries.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return entries;
}

}  // namespace sys
