#include "Platform/Foundation/ProcessInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "Platform/Foundation/FileManager.h"

namespace foundation {

namespace {

std::mutex mutex;
std::optional<std::vector<std::string>> givenArguments;
std::optional<OperatingSystemVersion> versionOverride;

// Each argument ends at a NUL, so two NULs in a row give an empty argument: "a\0\0b\0" becomes
// "a", "", "b".
std::vector<std::string> commandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace

std::vector<std::string> ProcessInfo::arguments() {
  std::lock_guard lock(mutex);
  if (!givenArguments) givenArguments = commandLine();
  return *givenArguments;
}

void ProcessInfo::setArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  // Takes no lock here: the overload it calls locks the same mutex, which is not recursive.
  setArguments(std::move(args));
}

void ProcessInfo::setArguments(std::vector<std::string> args) {
  std::lock_guard lock(mutex);
  givenArguments = std::move(args);
}

OperatingSystemVersion ProcessInfo::parseVersion(const std::string& release) {
  long parts[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int p = 0; p < 3; ++p) {
    if (i >= release.size() || !std::isdigit(static_cast<unsigned char>(release[i]))) break;
    long n = 0;
    while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i]))) {
      // Digits past this bound are read but dropped, so n cannot overflow: "1234567890" gives
      // 123456789.
      if (n < 100000000) n = n * 10 + (release[i] - '0');
      ++i;
    }
    parts[p] = n;
    if (i >= release.size() || release[i] != '.') break;
    ++i;
  }
  return {parts[0], parts[1], parts[2]};
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() {
  {
    std::lock_guard lock(mutex);
    if (versionOverride) return *versionOverride;
  }
  if (const char* env = std::getenv("CORVANE_OS_VERSION"); env && *env) return parseVersion(env);
  struct utsname u;
  if (::uname(&u) != 0) return {};
  return parseVersion(u.release);
}

void ProcessInfo::setOperatingSystemVersionOverride(std::optional<OperatingSystemVersion> version) {
  std::lock_guard lock(mutex);
  versionOverride = version;
}

std::string ProcessInfo::operatingSystemName() {
  struct utsname u;
  if (::uname(&u) != 0 || !*u.sysname) return "Linux";
  return u.sysname;
}

std::string ProcessInfo::processName() {
  auto args = arguments();
  if (!args.empty() && !args[0].empty()) return path::lastComponent(args[0]);
  return program_invocation_short_name;
}

int ProcessInfo::processIdentifier() {
  return static_cast<int>(::getpid());
}

std::optional<std::string> ProcessInfo::environment(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace foundation
