// The sample bundle, copied to folders with blanks and quotes in their names, started detached,
// found by its bundle identifier and force-quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Platform/System/Process.h"
#include "Platform/System/RunningApplication.h"
#include "tests/integration/system/SystemTestSupport.h"
#include "tests/support/Sandbox.h"

namespace {

namespace fs = std::filesystem;
using sys::RunningApplication;

// Checks how an executable's path leads to its application bundle, and how running copies of a
// sample bundle are found by identifier and force-quit. The path cases need no processes. The
// other tests share a fixture that copies bundles into an awkwardly named folder, starts them
// detached and asks for their process ids; because a detached start returns before the program is
// up, they wait for the launch record or the list of processes before checking anything.
TEST(BundlePathForExecutable, FindsTheInnermostApplicationBundle) {
  // An empty result means no bundle. The executable must lie in Contents/MacOS of a folder ending
  // in ".app" with a name before it, so "/opt/.app" and a tool under Contents/Resources do not
  // count. With nested bundles the one nearest the executable wins.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/Corvane.app/Contents/MacOS/Corvane", "/opt/Corvane.app"},
      {"/a b/It's \"x\".app/Contents/MacOS/run", "/a b/It's \"x\".app"},
      {"/o/Outer.app/Contents/MacOS/Inner.app/Contents/MacOS/inner",
       "/o/Outer.app/Contents/MacOS/Inner.app"},
      {"/opt/Corvane/Contents/MacOS/Corvane", ""},
      {"/opt/.app/Contents/MacOS/Corvane", ""},
      {"/opt/Corvane.app/Contents/Resources/tool", ""},
      {"/usr/bin/sleep", ""},
  };
  for (const auto& [executable, bundle] : cases) {
    EXPECT_EQ(sys::bundlePathForExecutable(executable), bundle) << executable;
  }
}

class SampleApplications : public ::testing::Test {
 protected:
  void SetUp() override {
    systest::clearLaunchRecord();
    identifier_ = "com.norvale.corvane.test" + systest::uniqueSuffix();
    folder_ = testsupport::makeTempDir("Apps with \"quotes\" and 'single' $dollar");
  }

  std::string bundleWithIdentifier(const std::string& name, const std::string& identifier) {
    // Made canonical because the tests compare it with the paths reported for running processes,
    // which could differ if the temporary folder were reached through a symbolic link.
    return fs::canonical(
               systest::copySampleBundle(folder_, name, {{"CFBundleIdentifier", identifier}}))
        .string();
  }

  pid_t launch(const std::string& bundle, const std::vector<std::string>& arguments = {}) {
    // The executable stays "Corvane" whatever the bundle is called, so bundles with different
    // names still run a program of the same name.
    auto pid = sys::Process::startDetached(bundle + "/Contents/MacOS/Corvane", arguments);
    EXPECT_TRUE(pid);
    started_.add(*pid);
    return *pid;
  }

  // Keeps the order in which the lookup lists the applications.
  static std::vector<pid_t> pids(const std::string& identifier) {
    std::vector<pid_t> result;
    for (const auto& app : RunningApplication::runningApplicationsWithBundleIdentifier(identifier))
      result.push_back(app->processIdentifier());
    return result;
  }

  std::string identifier_, folder_;
  systest::StartedProcesses started_;
};

TEST_F(SampleApplications, DetachedLaunchReceivesEveryArgumentVerbatim) {
  std::string bundle = bundleWithIdentifier("Corvane", identifier_);
  const std::vector<std::string> arguments = {
      "-NPWindowOrigin", "1180",       "812.5", "-InstallerLaunchDate", "1700000000.25",
      "with blanks",     "it's \"q\"", "",      "$HOME `id`",           "back\\slash"};
  launch(bundle, arguments);

  ASSERT_TRUE(systest::eventually([] { return !systest::launchRecordLines().empty(); }));
  // Starting with the first argument avoids a leading tab. The empty argument shows up as two tabs
  // in a row, so losing it would change the line.
  std::string expected = arguments.front();
  for (std::size_t i = 1; i < arguments.size(); ++i) expected += "\t" + arguments[i];
  // Comparing the whole list also proves that the program was started only once.
  EXPECT_EQ(systest::launchRecordLines(), std::vector<std::string>{expected});
}

TEST_F(SampleApplications, FoundByExactIdentifierAndForceQuitAlone) {
  // Same program name, an identifier that only extends ours: must be neither listed nor ended.
  std::string otherIdentifier = identifier_ + ".installer";
  std::string bundle = bundleWithIdentifier("Corvane", identifier_);
  std::string other = bundleWithIdentifier("Corvane Installer", otherIdentifier);
  pid_t first = launch(bundle);
  pid_t second = launch(bundle);
  pid_t bystander = launch(other);
  ASSERT_TRUE(systest::eventually([&] { return pids(identifier_).size() == 2; }));
  ASSERT_TRUE(systest::eventually([&] { return pids(otherIdentifier).size() == 1; }));

  // These objects are kept past the force-quit, so isTerminated is asked of the same ones that
  // were listed while running.
  auto apps = RunningApplication::runningApplicationsWithBundleIdentifier(identifier_);
  std::vector<pid_t> expected = {first, second};
  // Process ids need not rise in start order, so the expected pair is sorted; the lookup itself
  // has to list them in ascending order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pids(identifier_), expected);
  for (const auto& app : apps) {
    EXPECT_EQ(app->bundleIdentifier(), identifier_);
    EXPECT_EQ(app->bundlePath(), bundle);
    EXPECT_EQ(app->executablePath(), bundle + "/Contents/MacOS/Corvane");
    EXPECT_FALSE(app->isTerminated());
  }
  EXPECT_EQ(pids(otherIdentifier), std::vector<pid_t>{bystander});

  for (const auto& app : apps) EXPECT_TRUE(app->forceTerminate());
  // forceTerminate returning true does not mean the process is gone yet, hence the wait for each
  // one.
  for (const auto& app : apps) {
    EXPECT_TRUE(systest::eventually([&] { return app->isTerminated(); }));
  }
  EXPECT_TRUE(pids(identifier_).empty());
  EXPECT_EQ(pids(otherIdentifier), std::vector<pid_t>{bystander});
  // Field 3 of the process's stat entry is its state, and S means sleeping: the bystander is
  // neither a zombie nor stopped.
  EXPECT_EQ(systest::statField(bystander, 3), 'S');
}

TEST_F(SampleApplications, UnknownIdentifierFindsNothing) {
  launch(bundleWithIdentifier("Corvane", identifier_));
  // Waiting until the real identifier is found makes the empty results below mean "no match"
  // rather than "not started yet".
  ASSERT_TRUE(systest::eventually([&] { return pids(identifier_).size() == 1; }));
  EXPECT_TRUE(pids(identifier_ + "x").empty());
  EXPECT_TRUE(pids("").empty());
}

}  // namespace
