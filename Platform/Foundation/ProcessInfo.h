// Facts about the running process and system.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace foundation {

struct OperatingSystemVersion {
  long majorVersion = 0;
  long minorVersion = 0;
  long patchVersion = 0;
};

class ProcessInfo {
 public:
  // The process's arguments, the program path first (set by main through setArguments).
  // When main never set them, they are read from /proc/self/cmdline.
  static std::vector<std::string> arguments();
  static void setArguments(int argc, char** argv);
  static void setArguments(std::vector<std::string> args);

  // The kernel release from uname(2), read as major.minor.patch (missing numbers are 0):
  // "6.1.0-18-amd64" is 6.1.0. Injectable for tests: the override set here wins, then the
  // environment variable CORVANE_OS_VERSION (same reading; for tests that start real processes).
  static OperatingSystemVersion operatingSystemVersion();
  static void setOperatingSystemVersionOverride(std::optional<OperatingSystemVersion> version);
  // The reading used above: leading decimal numbers separated by dots, the first other
  // character ends it.
  static OperatingSystemVersion parseVersion(const std::string& release);

  // The running system's name as people call it, uname(2)'s sysname ("Linux"); "Linux" when
  // it cannot be read.
  static std::string operatingSystemName();

  static std::string processName();
  static int processIdentifier();
  static std::optional<std::string> environment(const std::string& name);
};

}  // namespace foundation
