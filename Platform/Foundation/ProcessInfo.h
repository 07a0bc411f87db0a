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
  static std::vector<std::string> arguments();
  static void setArguments(int argc, char** argv);
  static void setArguments(std::vector<std::string> args);

  // The kernel release from uname(2), read as major.minor.patch (missing numbers are 0);
  // overridable for tests.
  static OperatingSystemVersion operatingSystemVersion();
  static void setOperatingSystemVersionOverride(std::optional<OperatingSystemVersion> version);

  static std::string processName();
  static int processIdentifier();
  static std::optional<std::string> environment(const std::string& name);
};

}  // namespace foundation
