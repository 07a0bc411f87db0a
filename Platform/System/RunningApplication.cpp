#include "Platform/System/RunningApplication.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>

#include "Platform/Foundation/Bundle.h"
#include "Platform/System/ProcessList.h"
#include "Platform/System/SingleInstance.h"

namespace sys {

namespace {

// The slashes at both ends make it match whole folder names only.
constexpr std::string_view kMacOSFolder = "/Contents/MacOS/";

// A pidfd for pid, checked to still be the process whose executable we saw. Absent when the
// process has gone (or its pid now belongs to another program). On kernels without pidfd an
// invalid descriptor stands in and signals go by pid.
std::optional<FileDescriptor> openProcess(pid_t pid, const std::string& executablePath) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    if (errno == ENOSYS) return FileDescriptor();
    return std::nullopt;
  }
  FileDescriptor pidfd(fd);
  // The comparison has to follow the opening: done earlier, it would leave a gap in which the pid
  // could pass to another program before the pidfd is taken.
  if (executablePathOfProcess(pid) != executablePath) return std::nullopt;
  return pidfd;
}

}  // namespace

std::string bundlePathForExecutable(const std::string& executablePath) {
  // Searching from the end finds the innermost bundle:
  // "/A.app/Contents/MacOS/B.app/Contents/MacOS/b" gives "/A.app/Contents/MacOS/B.app", while
  // "/A.app/Contents/MacOS/sub/tool" gives "/A.app".
  auto at = executablePath.rfind(kMacOSFolder);
  if (at == std::string::npos || at == 0) return {};
  std::string bundle = executablePath.substr(0, at);
  // A folder called just ".app" has no name and does not count as a bundle.
  if (!bundle.ends_with(".app") || bundle.ends_with("/.app")) return {};
  return bundle;
}

std::string bundlePathForProcess(const ProcessEntry& process) {
  std::string bundle = bundlePathForExecutable(process.executablePath);
  // An interpreter: the script is its first argument after an optional "#!" option.
  for (std::size_t i = 1; bundle.empty() && i < process.leadingArguments.size(); ++i) {
    const std::string& argument = process.leadingArguments[i];
    // Relative arguments cannot be placed without the process's working folder, and an argument
    // with a line break is more likely script text than a path.
    if (argument.starts_with('/') && argument.find('\n') == std::string::npos)
      bundle = bundlePathForExecutable(argument);
  }
  return bundle;
}

std::vector<std::shared_ptr<RunningApplication>>
RunningApplication::runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier) {
  std::vector<std::shared_ptr<RunningApplication>> apps;
  std::map<std::string, bool> bundleMatches;  // one Info.plist read per bundle
  const pid_t self = ::getpid();
  for (const auto& process : currentUserProcesses()) {
    // Without an executable path openProcess could verify nothing, because two failed readings
    // would compare as equal.
    if (process.pid == self || process.executablePath.empty()) continue;
    std::string bundlePath = bundlePathForProcess(process);
    if (bundlePath.empty()) continue;
    auto known = bundleMatches.find(bundlePath);
    if (known == bundleMatches.end()) {
      auto bundle = foundation::Bundle::bundleWithPath(bundlePath);
      // A bundle that cannot be read is remembered as no match, so its other processes do not try
      // again.
      bool matches = bundle && bundle->bundleIdentifier() == bundleIdentifier;
      known = bundleMatches.emplace(bundlePath, matches).first;
    }
    if (!known->second) continue;
    auto pidfd = openProcess(process.pid, process.executablePath);
    // The process ended or changed its program since the snapshot; it is left out rather than
    // listed with a stale pid.
    if (!pidfd) continue;
    apps.push_back(std::make_shared<RunningApplication>(
        process.pid, std::move(*pidfd), bundleIdentifier, bundlePath, process.executablePath));
  }
  return apps;
}

std::vector<std::shared_ptr<RunningApplication>>
RunningApplication::runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier,
                                                            const std::string& bundlePath) {
  std::vector<std::shared_ptr<RunningApplication>> apps;
  std::optional<bool> bundleMatches;
  const pid_t self = ::getpid();
  for (const auto& process :
       currentUserProcessesRunningFrom(bundlePath + std::string(kMacOSFolder))) {
    // A bundle nested in this one runs from below its folder too; only this bundle counts.
    if (process.pid == self || bundlePathForProcess(process) != bundlePath) continue;
    if (!bundleMatches) {
      auto bundle = foundation::Bundle::bundleWithPath(bundlePath);
      bundleMatches = bundle && bundle->bundleIdentifier() == bundleIdentifier;
    }
    if (!*bundleMatches) break;
    auto pidfd = openProcess(process.pid, process.executablePath);
    if (!pidfd) continue;
    apps.push_back(std::make_shared<RunningApplication>(
        process.pid, std::move(*pidfd), bundleIdentifier, bundlePath, process.executablePath));
  }
  return apps;
}

RunningApplication::RunningApplication(pid_t pid, FileDescriptor pidfd,
                                       std::string bundleIdentifier, std::string bundlePath,
                                       std::string executablePath)
    : pid_(pid),
      pidfd_(std::move(pidfd)),
      bundleIdentifier_(std::move(bundleIdentifier)),
      bundlePath_(std::move(bundlePath)),
      executablePath_(std::move(executablePath)) {}

namespace {

bool sendSignal(const FileDescriptor& pidfd, pid_t pid, int signal) {
  if (!pidfd.valid()) return ::kill(pid, signal) == 0;
  return ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) == 0;
}

}  // namespace

bool RunningApplication::terminate() {
  return sendSignal(pidfd_, pid_, SIGTERM);
}

bool RunningApplication::forceTerminate() {
  return sendSignal(pidfd_, pid_, SIGKILL);
}

bool RunningApplication::isTerminated() const {
  // Signal 0 delivers nothing and only tests for existence. Any error but ESRCH, such as EPERM,
  // means the process is still there.
  if (!pidfd_.valid()) return ::kill(pid_, 0) != 0 && errno == ESRCH;
  pollfd p{pidfd_.get(), POLLIN, 0};
  // A pidfd becomes readable once its process has ended; the timeout of 0 makes this a query that
  // does not wait.
  return ::poll(&p, 1, 0) > 0;
}

bool RunningApplication::activate() const {
  // Goes by bundle identifier, not by pid_, so with several instances this entry does not
  // determine which one responds.
  return SingleInstance::activateRunningInstance(bundleIdentifier_);
}

}  // namespace sys
