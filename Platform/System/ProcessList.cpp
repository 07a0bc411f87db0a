#include "Platform/System/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// The first three arguments in one read: a command line longer than the buffer only loses
// what lies beyond them.
std::vector<std::string> leadingArguments(const std::string& procDir) {
  std::vector<std::string> arguments;
  const int fd = ::open((procDir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return arguments;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  std::size_t at = 0;
  while (n > 0 && at < static_cast<std::size_t>(n) && arguments.size() < 3) {
    const void* end = std::memchr(buffer + at, '\0', static_cast<std::size_t>(n) - at);
    const std::size_t stop =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - buffer) : n;
    arguments.emplace_back(buffer + at, stop - at);
    at = stop + 1;
  }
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

namespace {

// The processes of /proc that take(pid, "/proc/<pid>", entry) fills in and keeps (true), by pid.
template <typename Take>
std::vector<ProcessEntry> collectProcesses(Take take) {
  std::vector<ProcessEntry> entries;
  DIR* proc = ::opendir("/proc");
  if (!proc) return entries;
  while (dirent* d = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(d->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    ProcessEntry entry;
    entry.pid = static_cast<pid_t>(pid);
    if (take(std::string("/proc/") + d->d_name, entry)) entries.push_back(std::move(entry));
  }
  ::closedir(proc);
  std::sort(entries.begin(), entries.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return entries;
}

}  // namespace

std::vector<ProcessEntry> currentUserProcesses() {
  return collectProcesses([](const std::string& dir, ProcessEntry& entry) {
    if (!isOwnedByUs(dir)) return false;
    entry.executablePath = executablePathOfProcess(entry.pid);
    entry.leadingArguments = leadingArguments(dir);
    return !entry.executablePath.empty() ||
           (!entry.leadingArguments.empty() && !entry.leadingArguments[0].empty());
  });
}

std::vector<ProcessEntry> currentUserProcessesRunningFrom(const std::string& folder) {
  return collectProcesses([&folder](const std::string& dir, ProcessEntry& entry) {
    entry.executablePath = executablePathOfProcess(entry.pid);
    bool matches = entry.executablePath.starts_with(folder);
    if (!matches) {
      entry.leadingArguments = leadingArguments(dir);
      for (std::size_t i = 1; !matches && i < entry.leadingArguments.size(); ++i)
        matches = entry.leadingArguments[i].starts_with(folder);
    }
    if (!matches || entry.executablePath.empty() || !isOwnedByUs(dir)) return false;
    if (entry.leadingArguments.empty()) entry.leadingArguments = leadingArguments(dir);
    return true;
  });
}

}  // namespace sys
