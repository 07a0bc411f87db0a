// Handing over to the application: its arguments, the detached launch, force-quitting.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "App/Model/NPSettingsKeys.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/System/RunningApplication.h"
#include "tests/integration/engine/EngineFixture.h"

namespace {

namespace fs = std::filesystem;
using enginetest::EngineTest;
using foundation::Date;

// The sample application adds one line here for each start, with its arguments separated by tabs.
// The tests read both the number of starts and the exact arguments from it.
const std::string kLaunchLog = "Corvane/launch-arguments.txt";

std::string launchLogPath() {
  return foundation::SearchPaths::applicationSupportDirectory() + "/" + kLaunchLog;
}

// Copies the sample application bundle to dst.
void installSample(const std::string& dst) {
  // An earlier copy is removed and just the parent folder is created, so that the copy itself
  // makes dst and nothing of an older bundle is mixed in.
  auto& fm = foundation::FileManager::defaultManager();
  fm.removeItemAtPath(dst);
  fm.createDirectoryAtPath(foundation::path::deletingLastComponent(dst), true);
  foundation::ErrorPtr error;
  ASSERT_TRUE(fm.copyItemAtPath(CORVANE_SAMPLE_APP_BUNDLE, dst, &error))
      << foundation::format("%@", error);
}

// Waits until the launch log has at least n lines and returns them.
std::vector<std::string> waitForLaunches(std::size_t n,
                                         std::chrono::seconds timeout = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> lines;
  while (std::chrono::steady_clock::now() < deadline) {
    // The whole file is read again in each round, so the lines of the previous round must go or
    // they would be counted twice.
    lines.clear();
    std::string text = testsupport::readFile(launchLogPath());
    std::size_t start = 0;
    // Counts a line once its newline is there: "a\nb" yields just "a", so a line still being
    // written is not returned half done. When time runs out the caller gets what there is,
    // possibly fewer than n lines, and has to check the size.
    for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
      lines.push_back(text.substr(start, at - start));
      start = at + 1;
    }
    if (lines.size() >= n) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lines;
}

// Waits until no launch script of ours is running any more, so ending the application cannot
// make a script start it again.
void waitForLaunchScripts() {
  for (int i = 0; i < 200; ++i) {
    // pgrep exits with a non-zero status when nothing matches. The brackets keep the search from
    // finding itself: the pattern matches "running", but the shell's own command line contains
    // "runnin[g]". With 200 rounds of 50 ms the wait lasts at least 10 seconds before it is
    // reported as a failure.
    if (testsupport::run("pgrep -f 'corvane_bundle_runnin[g]' >/dev/null") != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "a launch script is still running";
}

std::size_t launchCount() {
  std::string text = testsupport::readFile(launchLogPath());
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// An empty last argument stays visible as a trailing tab: "*" and "" give "*" followed by a tab.
std::string joinTabs(const std::vector<std::string>& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "\t" : "") + v[i];
  return out;
}

class Launch : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    foundation::FileManager::defaultManager().removeItemAtPath(launchLogPath());
    // An instance left from an earlier run would spoil the counts of running applications.
    NPUpdateHelper::terminateWithBundleId(NPApplicationBundleIdentifier);
  }
  // The base class comes last here, as it came first in SetUp.
  void TearDown() override {
    waitForLaunchScripts();
    NPUpdateHelper::terminateWithBundleId(NPApplicationBundleIdentifier);
    EngineTest::TearDown();
  }
};

// Needs no fixture, since the arguments depend on the three inputs alone. An absent origin or
// launch date is passed as 0, whereas an absent update date leaves out its option altogether.
// Numbers use their short form: 1180.0f becomes "1180", and the float 0.1f becomes "0.1" without
// the digits a conversion to double would show.
TEST(LaunchArguments, Table) {
  struct Case {
    std::optional<std::pair<float, float>> origin;
    std::optional<Date> launch, update;
    std::vector<std::string> expected;
  } cases[] = {
      {std::nullopt,
       std::nullopt,
       std::nullopt,
       {"-NPWindowOrigin", "0", "0", "-InstallerLaunchDate", "0"}},
      {std::pair{1180.0f, 812.5f},
       Date{1766050076.25},
       std::nullopt,
       {"-NPWindowOrigin", "1180", "812.5", "-InstallerLaunchDate", "1766050076.25"}},
      {std::pair{-3.0f, 0.1f},
       Date{1.5},
       Date{1766050999.123456},
       {"-NPWindowOrigin", "-3", "0.1", "-InstallerLaunchDate", "1.5", "-InstallerUpdatedDate",
        "1766050999.123456"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NPUpdateHelper::applicationArguments(c.origin, c.launch, c.update), c.expected);
}

TEST_F(Launch, LaunchAppHandsOverTheDatesAndQuits) {
  installSample(NPUpdateHelper::applicationBundlePath());
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  defaults->setDate(NPInstallerLastLaunchDateKey, Date{1766050076});
  // Without this date the -InstallerUpdatedDate option must be missing from the logged line below.
  defaults->removeObjectForKey(NPInstallerUpdateDateKey);
  auto engine = engineFor("http://127.0.0.1:1/x.ini");
  engine->setWindowOriginProvider([] {
    return std::optional<std::pair<double, double>>({996.0, 526.5});
  });
  foundation::ScopedLogCapture log;
  engine->launchApp();
  // Checked right after the call and without running the main loop, so the terminate handler has
  // to be called before launchApp returns.
  EXPECT_EQ(terminations, 1);
  // The date is used up by the hand-over, so a later launch cannot pass it on again.
  EXPECT_FALSE(defaults->objectForKey(NPInstallerLastLaunchDateKey));
  auto lines = waitForLaunches(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "-NPWindowOrigin\t996\t526.5\t-InstallerLaunchDate\t1766050076");
  auto messages = log.messages();
  ASSERT_FALSE(messages.empty());
  // Finding the text at position 0 means the message starts with it; the parameters that follow
  // are left out of the comparison.
  EXPECT_EQ(messages.back().rfind("NPUpdateHelper start parameters (", 0), 0u) << messages.back();
  // A second hand-over of the same engine starts nothing and quits nothing.
  engine->launchApp();
  EXPECT_EQ(terminations, 1);
  // A second start could still come from a script that is running, so the count is taken after the
  // last one has ended.
  waitForLaunchScripts();
  EXPECT_EQ(launchCount(), 1u);
  // True means an instance was found, which shows the application outlived its launch script.
  EXPECT_TRUE(NPUpdateHelper::terminateWithBundleId(NPApplicationBundleIdentifier));
}

TEST_F(Launch, MissingLaunchDateIsLoggedAndZero) {
  installSample(NPUpdateHelper::applicationBundlePath());
  auto defaults = foundation::UserDefaults::standardUserDefaults();
  defaults->removeObjectForKey(NPInstallerLastLaunchDateKey);
  defaults->setDate(NPInstallerUpdateDateKey, Date{42});
  auto engine = engineFor("http://127.0.0.1:1/x.ini");
  foundation::ScopedLogCapture log;
  engine->launchApp();
  auto messages = log.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "invaild install launch date!");
  // If nothing was launched, at() throws on the empty list and the test fails instead of reading
  // past the end.
  EXPECT_EQ(waitForLaunches(1).at(0),
            "-NPWindowOrigin\t0\t0\t-InstallerLaunchDate\t0\t-InstallerUpdatedDate\t42");
  EXPECT_FALSE(defaults->objectForKey(NPInstallerUpdateDateKey));
}

TEST_F(Launch, HostilePathAndArgumentsStayLiteral) {
  // Quotes, blanks, a variable and backticks would each be changed by a shell that saw them
  // unquoted. The arguments below add a backslash, a wildcard and an empty string, which is lost
  // unless it is quoted.
  const std::string bundle =
      testsupport::makeTempDir("launch") + "/It's \"quoted\" $HOME `x`/Corvane.app";
  installSample(bundle);
  const std::vector<std::string> args{"two words",   "it's", "\"dq\"", "$HOME",
                                      "back\\slash", "*",    ""};
  NPUpdateHelper::launchWithBundlePath(bundle, args, 0.0f);
  auto lines = waitForLaunches(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], joinTabs(args));
  // Started once: the first attempt succeeded, so the script stopped.
  waitForLaunchScripts();
  EXPECT_EQ(launchCount(), 1u);
  auto running = sys::RunningApplication::runningApplicationsWithBundleIdentifier(
      NPApplicationBundleIdentifier);
  // Guards the access to the first element, and also shows that a single instance runs.
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0]->bundlePath(), bundle);
}

TEST_F(Launch, RetriesElevenTimesWhenTheProcessNeverAppears) {
  // A bundle whose program records each start and exits at once, so it is never seen running.
  const std::string dir = testsupport::makeTempDir("never");
  const std::string bundle = dir + "/Never Up.app";
  enginetest::makeBundle(
      bundle, {{"CFBundleIdentifier", "com.example.never"}, {"CFBundleExecutable", "Never Up"}});
  // Kept outside the bundle; each start appends one line, so the number of lines is the number of
  // starts.
  const std::string counter = dir + "/starts";
  testsupport::writeFile(bundle + "/Contents/MacOS/Never Up",
                         "#!/bin/sh\necho start >> '" + counter + "'\n");
  // A script can be executed directly only with its execute bit set.
  chmod((bundle + "/Contents/MacOS/Never Up").c_str(), 0755);
  NPUpdateHelper::launchWithBundlePath(bundle, std::nullopt, 0.0f);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  std::size_t starts = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = testsupport::readFile(counter);
    starts = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // Eleven counts every start, the first included. Leaving the loop here is not yet success: the
    // exact comparison after the pause also catches one start too many.
    if (starts >= 11) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // a twelfth start would show by now
  std::string text = testsupport::readFile(counter);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}

TEST_F(Launch, TerminateEndsOnlyMatchingApplications) {
  const std::string dir = testsupport::makeTempDir("term");
  // Both copies have the same bundle name and the same program, so after the change below the
  // identifier is what tells them apart.
  installSample(dir + "/Corvane.app");
  installSample(dir + "/Other/Corvane.app");
  // The second copy gets another identifier.
  auto info =
      *foundation::PropertyList::readDictionary(dir + "/Other/Corvane.app/Contents/Info.plist");
  info.set("CFBundleIdentifier", "com.example.other");
  ASSERT_TRUE(foundation::PropertyList::writeFile(foundation::Value(info),
                                                  dir + "/Other/Corvane.app/Contents/Info.plist"));

  // Nothing runs under this identifier, so the answer is false; true is kept for the case where an
  // instance was found.
  EXPECT_FALSE(NPUpdateHelper::terminateWithBundleId("com.example.nobody"));
  NPUpdateHelper::launchWithBundlePath(dir + "/Corvane.app", std::vector<std::string>{"a"}, 0.0f);
  NPUpdateHelper::launchWithBundlePath(dir + "/Other/Corvane.app", std::vector<std::string>{"b"},
                                       0.0f);
  ASSERT_EQ(waitForLaunches(2).size(), 2u);
  // Both applications are up, but their scripts may still be checking on them. Ending one too
  // early could lead its script to start it again.
  waitForLaunchScripts();
  EXPECT_TRUE(NPUpdateHelper::terminateWithBundleId(NPApplicationBundleIdentifier));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The ended process may still be listed for a moment, so the test polls for up to 5 seconds and
  // lets the check after the loop decide.
  while (!sys::RunningApplication::runningApplicationsWithBundleIdentifier(
              NPApplicationBundleIdentifier)
              .empty() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(sys::RunningApplication::runningApplicationsWithBundleIdentifier(
                  NPApplicationBundleIdentifier)
                  .empty());
  EXPECT_EQ(
      sys::RunningApplication::runningApplicationsWithBundleIdentifier("com.example.other").size(),
      1u);
  // TearDown ends just the applications with the usual identifier, so this one has to be ended
  // here.
  EXPECT_TRUE(NPUpdateHelper::terminateWithBundleId("com.example.other"));
}

// A bundle with a program and its Info.plist; the program is copied from the sample
// application or written as a script. Returns the bundle's path.
std::string makeApp(const std::string& bundle, const std::string& identifier,
                    const std::string& executable, const std::string& script) {
  enginetest::makeBundle(bundle,
                         {{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", executable}});
  const std::string program = bundle + "/Contents/MacOS/" + executable;
  // An empty script selects the sample program. copy_file throws when the target already exists,
  // so each call needs a bundle path not used before.
  if (script.empty())
    fs::copy_file(std::string(CORVANE_SAMPLE_APP_BUNDLE) + "/Contents/MacOS/Corvane", program);
  else
    testsupport::writeFile(program, script);
  // Replaces the mode with 0711. The owner keeps the read permission that an interpreter needs to
  // load a script.
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  return bundle;
}

std::size_t runningFrom(const std::string& identifier, const std::string& bundle) {
  std::size_t n = 0;
  for (const auto& app :
       sys::RunningApplication::runningApplicationsWithBundleIdentifier(identifier))
    if (app->bundlePath() == fs::canonical(bundle).string()) ++n;
  return n;
}

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  // The condition is tested before the clock, so it is tried at least once, and a condition that
  // comes true during the last sleep still counts.
  for (auto deadline = std::chrono::steady_clock::now() + timeout; !condition();) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Like the platform's open command: the application is recognised by the bundle it runs from,
// whatever its program is called, started once, and not started again while it runs.
TEST_F(Launch, StartsTheApplicationOnlyWhenItDoesNotRunYet) {
  const std::string dir = testsupport::makeTempDir("open like");
  const std::string record = dir + "/starts";
  const std::string sample = std::string(CORVANE_SAMPLE_APP_BUNDLE) + "/Contents/MacOS/Corvane";
  struct Case {
    const char* what;
    std::string executable;
    std::string script;  // empty: the sample program itself
  } cases[] = {
      {"program named after the bundle", "Open Me", ""},
      {"renamed program", "corvane-bin-with-a-long-name", ""},
      {"launcher script that stays", "launch",
       "#!/bin/sh\necho \"$*\" >>'" + record + "'\nwhile :; do sleep 0.1; done\n"},
      {"launcher script that execs the bundle's program", "run.sh",
       "#!/bin/sh\necho \"$*\" >>'" + record + "'\nexec \"${0%/*}/real\" \"$@\"\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::remove(record);
    // Each row has its own identifier and bundle, so rows cannot count each other's instances. The
    // number is read here and raised in the next statement: row 0 uses com.example.open0 and "Open
    // Me 0.app".
    const std::string identifier = "com.example.open" + std::to_string(n);
    const std::string bundle = makeApp(dir + "/Open Me " + std::to_string(n++) + ".app", identifier,
                                       c.executable, c.script);
    fs::copy_file(sample, bundle + "/Contents/MacOS/real");
    // The argument names the run, so the record shows which of the three calls really started the
    // program.
    for (const char* run : {"first", "second", "third"}) {
      NPUpdateHelper::launchWithBundlePath(bundle, std::vector<std::string>{run}, 0.0f);
      EXPECT_TRUE(eventually([&] { return runningFrom(identifier, bundle) == 1; })) << c.what;
      waitForLaunchScripts();
      // Counted again once the scripts have ended, because a late second start would be missed by
      // the first check.
      EXPECT_EQ(runningFrom(identifier, bundle), 1u) << c.what << ", after the " << run << " run";
    }
    if (!c.script.empty()) {
      // A second start would have added "second". The rows with the sample program write no
      // record, so they are checked by the running count alone.
      EXPECT_EQ(testsupport::readFile(record), "first\n") << c.what;
    }
    NPUpdateHelper::terminateWithBundleId(identifier);
  }
}

// A launcher that hands over to a program outside the bundle (an interpreter, a wrapper) never
// runs from the bundle, yet it started: it must be started once, never again and again.
TEST_F(Launch, StartsALauncherThatLeavesTheBundleOnce) {
  const std::string dir = testsupport::makeTempDir("leaves");
  const struct {
    const char* what;
    const char* handOver;  // what the launcher does after recording its start
  } cases[] = {
      {"execs a program outside the bundle", "exec /bin/sleep 30"},
      {"starts a program outside the bundle and exits", "/bin/sleep 30 &\nexit 0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string record = dir + "/starts" + std::to_string(n);
    const std::string session = dir + "/session" + std::to_string(n);
    const std::string bundle =
        makeApp(dir + "/Leaves " + std::to_string(n) + ".app", "com.example.leaves" +
                std::to_string(n), "launch",
                "#!/bin/sh\necho \"$*\" >>'" + record + "'\necho $$ >'" + session + "'\n" +
                    c.handOver + "\n");
    ++n;
    NPUpdateHelper::launchWithBundlePath(bundle, std::vector<std::string>{"once"}, 0.0f);
    EXPECT_TRUE(eventually([&] { return fs::exists(session); })) << c.what;
    waitForLaunchScripts();
    EXPECT_EQ(testsupport::readFile(record), "once\n") << c.what;
    // The launcher led its own session and process group: end everything it started.
    const pid_t leader = std::atoi(testsupport::readFile(session).c_str());
    if (leader > 1) ::kill(-leader, SIGKILL);
  }
}

// Instances are asked to quit and given a few seconds; only those of the bundle being replaced.
TEST_F(Launch, QuittingAsksFirstAndEndsOnlyTheGivenBundle) {
  const std::string dir = testsupport::makeTempDir("quit");
  const std::string saved = dir + "/saved";
  const std::string identifier = "com.example.quit";
  // On TERM it writes one line and exits. Bash runs a trap after the current command has ended, so
  // the short sleep keeps the reaction within about 50 ms.
  const std::string saver = "#!/bin/bash\ntrap 'echo saved >>\"" + saved +
                            "\"; exit 0' TERM\nwhile :; do sleep 0.05; done\n";
  // An empty trap makes the process ignore TERM, so it ends only when it is killed.
  const std::string stubborn = "#!/bin/bash\ntrap '' TERM\nwhile :; do sleep 0.05; done\n";
  const std::string polite = makeApp(dir + "/Polite.app", identifier, "run", saver);
  const std::string deaf = makeApp(dir + "/Deaf.app", identifier, "run", stubborn);
  // Same identifier, same program name and even the same bundle name as the first, so just the
  // full path tells them apart.
  const std::string copy = makeApp(dir + "/Elsewhere/Polite.app", identifier, "run", saver);
  for (const auto& bundle : {polite, deaf, copy})
    NPUpdateHelper::launchWithBundlePath(bundle, std::nullopt, 0.0f);
  ASSERT_TRUE(eventually([&] {
    return runningFrom(identifier, polite) + runningFrom(identifier, deaf) +
               runningFrom(identifier, copy) ==
           3;
  }));
  waitForLaunchScripts();

  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(NPUpdateHelper::terminateWithBundleId(identifier, polite));
  // An application that reacts must not cost the whole grace period, which the stubborn one below
  // shows to be at least 3 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(runningFrom(identifier, polite), 0u);
  // One line also proves that the copy was not asked, since it runs the same script and would have
  // added a second.
  EXPECT_EQ(testsupport::readFile(saved), "saved\n") << "it could save before quitting";
  EXPECT_EQ(runningFrom(identifier, deaf), 1u);
  EXPECT_EQ(runningFrom(identifier, copy), 1u);

  started = std::chrono::steady_clock::now();
  EXPECT_TRUE(NPUpdateHelper::terminateWithBundleId(identifier, deaf));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(3))
      << "the grace period comes first";
  EXPECT_TRUE(eventually([&] { return runningFrom(identifier, deaf) == 0; }));
  EXPECT_EQ(runningFrom(identifier, copy), 1u) << "the copy elsewhere goes on";
  // Without a bundle path the call covers every instance of the identifier, here the remaining
  // copy, which TearDown would not end.
  EXPECT_TRUE(NPUpdateHelper::terminateWithBundleId(identifier));
}

}  // namespace
