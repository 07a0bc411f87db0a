// Handing over: the application's start arguments, the detached launch script, quitting
// running instances, and quitting the installer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "App/Model/NPSettingsKeys.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/System/LaunchScript.h"
#include "Platform/System/Process.h"
#include "Platform/System/RunningApplication.h"
#include "Platform/System/ShellQuote.h"

namespace {

// Starts the application from a detached shell script and then ends the installer. launchApp
// collects the window origin and the stored dates, turns them into arguments, passes them through
// launchWithBundlePath to launchScript, and calls terminateApplication last. The script has to be
// running by then, because the installer does not outlive that call when no terminate handler is
// set. stateMutex_ guards the two callbacks, and launched_ lets a single hand-over through.
// terminateWithBundleId stands apart from this path: it stops running instances and blocks its
// caller while they quit.
constexpr const char* kClassName = "NPUpdateHelper";
// Upper bound of the loop in the generated script, which ends sooner once the bundle is seen
// running.
constexpr int kLaunchAttempts = 11;
// How long a running instance has to quit after SIGTERM before it is killed.
constexpr auto kQuitGracePeriod = std::chrono::seconds(3);
// With a grace period of 3 s this gives at most about 60 polls.
constexpr auto kQuitPollInterval = std::chrono::milliseconds(50);

// %g drops trailing zeros, so 812.5f becomes "812.5" and 100.0f becomes "100". Seven significant
// digits are about what a float holds; more would print rounding noise, such as 0.1000000015 for
// 0.1f.
std::string floatText(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
  return buf;
}

// Sixteen digits keep the fraction of a date in seconds: 1700000000.25 stays "1700000000.25",
// where plain %g would give "1.7e+09".
std::string doubleText(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.16g", v);
  return buf;
}

}  // namespace

std::string NPUpdateHelper::applicationBundlePath() {
  return foundation::path::appendingExtension(
      foundation::path::join(foundation::SearchPaths::applicationsDirectory(), "Corvane"), "app");
}

// Names and values alternate, and the origin takes two values. Origin (100, 200.5), launch date
// 1700000000 and no update date give: -NPWindowOrigin 100 200.5 -InstallerLaunchDate 1700000000. A
// missing origin or launch date is sent as 0, while a missing update date leaves its pair out.
std::vector<std::string> NPUpdateHelper::applicationArguments(
    std::optional<std::pair<float, float>> origin, std::optional<foundation::Date> launchDate,
    std::optional<foundation::Date> updateDate) {
  auto [x, y] = origin.value_or(std::pair<float, float>{0.0f, 0.0f});
  std::vector<std::string> args{"-NPWindowOrigin", floatText(x), floatText(y),
                                "-InstallerLaunchDate",
                                doubleText(launchDate ? launchDate->secondsSince1970 : 0.0)};
  if (updateDate) {
    args.push_back("-InstallerUpdatedDate");
    args.push_back(doubleText(updateDate->secondsSince1970));
  }
  return args;
}

void NPUpdateHelper::setWindowOriginProvider(WindowOriginProvider provider) {
  std::lock_guard lock(stateMutex_);
  windowOrigin_ = std::move(provider);
}

void NPUpdateHelper::setTerminateHandler(std::function<void()> handler) {
  std::lock_guard lock(stateMutex_);
  terminate_ = std::move(handler);
}

void NPUpdateHelper::terminateApplication() {
  std::function<void()> handler;
  {
    std::lock_guard lock(stateMutex_);
    // Copied under the lock and called after it is released, so the handler may take stateMutex_
    // itself and a slow handler holds up no other thread.
    handler = terminate_;
  }
  if (handler) {
    handler();
    return;
  }
  // No application shell: end the process now. Destructors are skipped on purpose, since the
  // engine's queue may be waiting for this very thread.
  foundation::Log::flush();
  // _Exit does not flush stdio buffers, so output still waiting in them would be lost without this
  // call.
  std::fflush(nullptr);
  std::_Exit(0);
}

void NPUpdateHelper::launchApp() {
  if (launched_.exchange(true)) {
    NPLogWarn("%s: the application was already handed over; the installer is quitting",
              NP_FUNCTION);
    return;
  }
  std::optional<std::pair<float, float>> origin;
  {
    WindowOriginProvider provider;
    {
      std::lock_guard lock(stateMutex_);
      provider = windowOrigin_;
    }
    if (provider) {
      if (auto o = provider())
        origin = std::pair{static_cast<float>(o->first), static_cast<float>(o->second)};
    }
  }
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  auto launchDate = defaults->dateForKey(NPInstallerLastLaunchDateKey);
  if (!launchDate) NPLogError("invaild install launch date!");
  auto updateDate = defaults->dateForKey(NPInstallerUpdateDateKey);
  auto args = applicationArguments(origin, launchDate, updateDate);
  // Handed over as arguments: both go from the settings in one write.
  defaults->removeObjectsForKeys({NPInstallerLastLaunchDateKey, NPInstallerUpdateDateKey});
  NPLogError("%@ start parameters %@", kClassName, args);
  // Nothing is started while the application runs from its bundle: say so rather than claim a
  // start that does not happen. After a run that ended it (to replace it or a module it had
  // loaded) nothing runs from it, so /proc is not read for it again, here or by the script.
  const std::string bundle = sys::LaunchScript::canonicalBundlePath(applicationBundlePath());
  const bool ended = applicationEnded_.exchange(false);
  applicationWasRunning_ =
      !ended && !sys::RunningApplication::runningApplicationsWithBundleIdentifier(
                     NPApplicationBundleIdentifier, bundle)
                     .empty();
  if (applicationWasRunning_)
    NPLogInfo("%@ %@ runs already; it is not started again", kClassName, bundle);
  else
    launchWithBundlePath(applicationBundlePath(), args, 0.0f, LaunchCheck::SeenNotRunning);
  terminateApplication();
}

std::string NPUpdateHelper::launchScript(const std::string& bundlePath,
                                         const std::optional<std::vector<std::string>>& arguments,
                                         float after, LaunchCheck check) {
  using sys::shellQuote;
  // Like the platform's open command: an application that runs already is not started again,
  // and it is recognised by the bundle it runs from, whatever its executable is called. The
  // caller that has just looked spares the first attempt that look; a later attempt (after a
  // start that did not hold) looks again.
  std::string open =
      "\"$OPEN\" \"$BUNDLE\" " + shellQuote(sys::LaunchScript::executablePathForBundle(bundlePath));
  for (const auto& a : arguments.value_or(std::vector<std::string>{})) open += " " + shellQuote(a);
  char delay[32];
  std::snprintf(delay, sizeof delay, "%.6f", static_cast<double>(after));
  return sys::LaunchScript::shellFunctions() +
         "BUNDLE=" + shellQuote(sys::LaunchScript::canonicalBundlePath(bundlePath)) + "\n" +
         "OPEN=" + (check == LaunchCheck::SeenNotRunning ? "corvane_start" : "corvane_open") +
         "\n" + "for ((i = 0; i < " + std::to_string(kLaunchAttempts) + "; i++)); do\n" +
         "  sleep " + delay + "\n" + "  if " + open + "; then break; fi\n" +
         "  OPEN=corvane_open\n" + "done\n";
}

void NPUpdateHelper::launchWithBundlePath(const std::string& bundlePath,
                                          const std::optional<std::vector<std::string>>& arguments,
                                          float after, LaunchCheck check) {
  const std::string script = launchScript(bundlePath, arguments, after, check);
  foundation::Log::writeToSystemLog(foundation::format("Command:%@", script));
  foundation::ErrorPtr error;
  if (!sys::Process::startDetached("/bin/bash", {"-c", script}, {}, &error))
    NPLogError("%s: could not start the launch script: %@", NP_FUNCTION, error);
}

bool NPUpdateHelper::terminateWithBundleId(const std::string& bundleId,
                                           const std::optional<std::string>& bundlePath) {
  std::optional<std::string> bundle;
  if (bundlePath) bundle = sys::LaunchScript::canonicalBundlePath(*bundlePath);
  const auto apps =
      bundle ? sys::RunningApplication::runningApplicationsWithBundleIdentifier(bundleId, *bundle)
             : sys::RunningApplication::runningApplicationsWithBundleIdentifier(bundleId);
  // Asked first, so each instance may save; what still runs after the grace period is ended.
  bool outcome = false;
  for (const auto& app : apps) outcome = app->terminate();
  const auto deadline = std::chrono::steady_clock::now() + kQuitGracePeriod;
  auto allEnded = [&] {
    return std::all_of(apps.begin(), apps.end(),
                       [](const auto& app) { return app->isTerminated(); });
  };
  while (!allEnded() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kQuitPollInterval);
  for (const auto& app : apps) {
    if (app->isTerminated()) continue;
    NPLogWarn("%@ %@ (pid %@) did not quit within %@ s; ending it", kClassName, app->bundlePath(),
              static_cast<long>(app->processIdentifier()),
              static_cast<long>(
                  std::chrono::duration_cast<std::chrono::seconds>(kQuitGracePeriod).count()));
    outcome = app->forceTerminate();
  }
  return outcome;
}
