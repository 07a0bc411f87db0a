#include "Installer/Shell/NPIShell.h"

#include <algorithm>
#include <cctype>

#include "App/Model/NPSettingsKeys.h"
#include "Core/Extensions/VersionComparison.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/OwnFolder.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"

namespace NPIShell {

long integerValue(const std::string& text) {
  return static_cast<long>(VersionComparison::integerValue(text));
}

std::vector<NPIPoint> windowOriginsFromArguments(const std::vector<std::string>& arguments) {
  std::vector<NPIPoint> origins;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Both values must be present: in {"app", "-NPWindowOrigin", "10", "20"} the option is at 1
    // and 1 + 2 < 4, giving (10, 20). Without the "20" it is skipped. Values aren't checked to be
    // numbers; text without leading digits becomes 0.
    if (arguments[i] == NPWindowOriginArgument && i + 2 < arguments.size()) {
      origins.push_back(NPIPoint{static_cast<double>(integerValue(arguments[i + 1])),
                                 static_cast<double>(integerValue(arguments[i + 2]))});
    }
  }
  return origins;
}

std::optional<NPIPoint> windowOriginFromArguments(const std::vector<std::string>& arguments) {
  auto origins = windowOriginsFromArguments(arguments);
  if (origins.empty()) return std::nullopt;
  return origins.back();
}

NPIPoint topRightOrigin(double w, double h, const NPIRect& v, double menuBarHeight) {
  // The origin is the bottom-left corner. A 400 x 300 window in a visible frame of 1440 x 800 at
  // (0, 0) with a menu bar of 24 lands at x = 1440 - 400 - 24 = 1016 and y = 800 - 300 - 24 - 24 =
  // 452.
  return {v.x + v.width - w - 24, v.y + v.height - h - menuBarHeight - 24};
}

LogLevelChoice logLevelChoice(const std::optional<foundation::Value>& setting) {
  const std::string* text = setting ? setting->asString() : nullptr;
  if (!text) return {"info", 7u};
  std::string lower = *text;
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes beyond ASCII can have as plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<const char*, unsigned> masks[] = {
      {"verbose", 31u}, {"debug", 15u}, {"info", 7u}, {"warning", 3u}, {"error", 1u}};
  for (const auto& [name, mask] : masks) {
    // The name keeps the spelling of the setting; only the comparison is in lower case. "Debug"
    // gives {"Debug", 15}.
    if (lower == name) return {*text, mask};
  }
  return {*text, std::nullopt};
}

std::string logFolder() {
  return foundation::path::join(foundation::SearchPaths::applicationSupportDirectory(),
                                "Corvane/InstallerLog");
}

LogLevelChoice setupLogging() {
  foundation::Log::addOutput(foundation::Log::makeSystemLogOutput(), foundation::LogMaskAll);
  const std::string folder = logFolder();
  auto& fm = foundation::FileManager::defaultManager();
  if (!fm.fileExistsAtPath(folder)) fm.createDirectoryAtPath(folder, true);
  auto choice = logLevelChoice(
      foundation::UserDefaults::standardUserDefaults()->persistentObjectForKey(NPLogLevelKey));
  // A link in the folder's place (to another user's folder) would hand them the log: the log
  // file is then left out, and the system log says why.
  if (const std::string problem = foundation::ownFolderProblem(folder); !problem.empty()) {
    NPLogError("%@ no log file: the log folder %@ %@", "NPIAppDelegate", folder, problem);
  } else if (choice.fileMask) {
    // Kept for the life of the process by the facility.
    foundation::Log::addOutput(
        foundation::Log::makeRollingFileOutput(folder, 604800, 8, "com.norvale.corvane.installer"),
        *choice.fileMask);
  }
  NPLogError("%@ log level: %@", "NPIAppDelegate", choice.levelName);
  return choice;
}

}  // namespace NPIShell
