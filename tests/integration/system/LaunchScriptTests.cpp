// The launch hand-over as the engine builds it: a detached bash script that opens the bundle
// and retries up to 11 times until what it started runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Platform/System/LaunchScript.h"
#include "Platform/System/Process.h"
#include "Platform/System/ProcessList.h"
#include "Platform/System/RunningApplication.h"
#include "Platform/System/ShellQuote.h"
#include "tests/integration/system/SystemTestSupport.h"
#include "tests/support/Sandbox.h"

namespace {

namespace fs = std::filesystem;
using sys::shellQuote;

class LaunchScript : public ::testing::Test {
 protected:
  void SetUp() override {
    systest::clearLaunchRecord();
    folder_ = testsupport::makeTempDir("Launch \"here\" it's");
    identifier_ = "com.norvale.corvane.launch" + systest::uniqueSuffix();
    name_ = "My 'Corvane' App " + systest::uniqueSuffix();
    // The executable is called name_ too, so quoting is tried on both paths and the
    // missing-program test knows which file to delete.
    bundle_ = systest::copySampleBundle(
        folder_, name_, {{"CFBundleIdentifier", identifier_}, {"CFBundleExecutable", name_}});
  }
  void TearDown() override {
    for (auto& app : sys::RunningApplication::runningApplicationsWithBundleIdentifier(identifier_))
      app->forceTerminate();
  }

  // Runs the script detached, as the engine does, and waits for its end; returns how many times
  // it opened the bundle.
  int runLaunchScript(const std::vector<std::string>& arguments) {
    std::string opens = folder_ + "/opens", done = folder_ + "/done";
    fs::remove(done);
    std::string script = sys::LaunchScript::shellFunctions() +
                         "BUNDLE=" + shellQuote(sys::LaunchScript::canonicalBundlePath(bundle_)) +
                         "\n"
                         "for ((i = 0; i <= 10; i++)); do\n"
                         "  sleep 0.000000\n"
                         "  echo >>" +
                         shellQuote(opens) +
                         "\n"
                         "  if corvane_open \"$BUNDLE\" " +
                         shellQuote(sys::LaunchScript::executablePathForBundle(bundle_)) + " " +
                         sys::shellQuoteWords(arguments) +
                         "; then break; fi\n"
                         "done\n"
                         ": >" +
                         shellQuote(done) + "\n";
    if (!sys::Process::startDetached("/bin/bash", {"-c", script})) return -1;
    if (!systest::eventually([&] { return fs::exists(done); }, std::chrono::seconds(60))) return -1;
    std::string log = testsupport::readFile(opens);
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }

  std::string folder_, identifier_, name_, bundle_;
};

TEST_F(LaunchScript, OpensOnceWhenTheApplicationStarts) {
  const std::vector<std::string> arguments = {
      "-NPWindowOrigin", "0", "0", "-InstallerLaunchDate", "1700000000.5", "two words",
      "it's \"quoted\""};
  EXPECT_EQ(runLaunchScript(arguments), 1);
  EXPECT_EQ(sys::RunningApplication::runningApplicationsWithBundleIdentifier(identifier_).size(),
            1u);
  ASSERT_EQ(systest::launchRecordLines().size(), 1u);
  // Seven arguments joined by six tabs: blanks and quotes inside an argument must not split it.
  EXPECT_EQ(
      systest::launchRecordLines()[0],
      "-NPWindowOrigin\t0\t0\t-InstallerLaunchDate\t1700000000.5\ttwo words\tit's \"quoted\"");
}

TEST_F(LaunchScript, GivesUpAfterElevenAttemptsWhenTheProgramIsMissing) {
  fs::remove(bundle_ + "/Contents/MacOS/" + name_);
  // Without a running process the loop never reaches its break, so i goes from 0 to 10 and leaves
  // 11 newlines.
  EXPECT_EQ(runLaunchScript({}), 11);
  EXPECT_TRUE(systest::launchRecordLines().empty());
}

// The second bundle is never created, so its executable name has to come from the folder name
// without ".app".
TEST(LaunchScriptExecutable, ComesFromTheBundleOrItsName) {
  std::string folder = testsupport::makeTempDir("exe");
  std::string renamed =
      systest::copySampleBundle(folder, "Renamed", {{"CFBundleExecutable", "Run Me"}});
  EXPECT_EQ(sys::LaunchScript::executablePathForBundle(renamed),
            renamed + "/Contents/MacOS/Run Me");
  EXPECT_EQ(sys::LaunchScript::executablePathForBundle(folder + "/Missing One.app"),
            folder + "/Missing One.app/Contents/MacOS/Missing One");
}

}  // namespace
