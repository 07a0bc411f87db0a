// The application shell's decisions, free of any window type so they can be tested alone and
// shared by the windowed and the unattended installer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Value.h"

struct NPIPoint {
  double x = 0;
  double y = 0;
  bool operator==(const NPIPoint&) const = default;
};

struct NPIRect {
  double x = 0, y = 0, width = 0, height = 0;
};

namespace NPIShell {

inline constexpr const char* NPWindowOriginArgument = "-NPWindowOrigin";

// A whole number read the way the platform converts text: optional leading blanks and sign,
// then digits up to the first other character; no digits reads as 0.
long integerValue(const std::string& text);

// Every complete "-NPWindowOrigin x y" of the launch arguments, in order: each one moves the
// window in turn.
std::vector<NPIPoint> windowOriginsFromArguments(const std::vector<std::string>& arguments);

// The origin given by "-NPWindowOrigin x y" in the launch arguments (program path first), or
// absent when the option is missing or has fewer than two values after it. A later complete
// occurrence wins, as the arguments are scanned from the start.
std::optional<NPIPoint> windowOriginFromArguments(const std::vector<std::string>& arguments);

// The top-right placement: the window's top-right corner 24 points from the right edge of the
// visible frame and 24 points plus one menu-bar height below its top (bottom-up coordinates).
NPIPoint topRightOrigin(double windowWidth, double windowHeight, const NPIRect& visibleFrame,
                        double menuBarHeight);

// The rolling file output's mask for a "LogLevel" value: "verbose" 31, "debug" 15, "info" 7,
// "warning" 3, "error" 1, compared without regard to case. Absent or not a text: "info", 7.
// Any other text: no file output (absent mask).
struct LogLevelChoice {
  std::string levelName;
  std::optional<unsigned> fileMask;
};
LogLevelChoice logLevelChoice(const std::optional<foundation::Value>& setting);

// Support/"Corvane"/"InstallerLog".
std::string logFolder();

// Adds the system log (all flags) and the rolling file output (604800 s, 8 files) with the mask
// of the stored "LogLevel" setting (registered defaults do not count), creating the log folder
// when missing (a failure is ignored), and logs the level applied. Returns the choice made.
LogLevelChoice setupLogging();

}  // namespace NPIShell
