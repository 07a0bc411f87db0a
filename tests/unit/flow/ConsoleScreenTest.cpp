// The unattended console: what it prints where, and that it installs only with the license
// accepted on the command line.
#include <gtest/gtest.h>

#include <sstream>

#include "Installer/Controllers/Flow/NPIConsoleScreen.h"
#include "Installer/Controllers/Flow/NPIFlowController.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "tests/unit/flow/FlowFakes.h"
#include "tests/unit/flow/ScopedCatalogue.h"

namespace flowtest {
namespace {

using Call = FakeEngine::Call;

// Blocks posted to the main queue run only when it is pumped, so a test can look at the state
// before and after the console's deferred steps.
int drainMainQueue() {
  return static_cast<dispatch::RunLoopMainQueue&>(dispatch::MainQueue::main()).drain();
}

class Console : public ::testing::Test {
 protected:
  // A console run up to the license screen, with or without --accept-license.
  void runUntilLicense(bool acceptLicense) {
    screen = std::make_unique<NPIConsoleScreen>(out, err, acceptLicense,
                                                [this](int status) { exitStatus = status; });
    flow = NPIFlowController::initWithScreen(*screen, engine);
    screen->bindFlow(flow);
    flow->start();
    // The flow waits for the network before it asks the engine anything. A null section with a
    // null error means that no newer installer was found, which leads to the application check,
    // and its list leads to the license.
    foundation::NotificationCenter::defaultCenter().post("NPNetworkReachableNotification");
    engine->finishInstallerCheck(nullptr, nullptr);
    engine->finishAppCheck(list, nullptr);
    ASSERT_EQ(flow->updateStep(), NPUpdateStep::LicenseShown);
  }

  // The queue is shared by the process, so leftover blocks run here, while the console and the
  // flow still exist, and not in the next test.
  void TearDown() override { drainMainQueue(); }

  const NPSectionList list{NPINISection::initWithName("Corvane")};
  // The screen writes to these streams and the flow calls the screen, so they are declared in that
  // order and destroyed in reverse.
  std::ostringstream out, err;
  std::optional<int> exitStatus;
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::unique_ptr<NPIConsoleScreen> screen;
  std::shared_ptr<NPIFlowController> flow;
};

TEST_F(Console, AcceptedLicenseInstallsAndPrintsEveryStage) {
  runUntilLicense(true);
  EXPECT_EQ(engine->calls, (std::vector<Call>{Call::InstallerCheck, Call::AppCheck}));
  drainMainQueue();  // the console presses continue from the main loop
  ASSERT_EQ(engine->calls.size(), 3u);
  EXPECT_EQ(engine->calls[2], Call::AppCheck);

  engine->finishAppCheck(list, nullptr);
  ASSERT_EQ(engine->updateRuns.size(), 1u);
  const foundation::Dictionary downloading{{"message", "Downloading Corvane"}};
  engine->reportUpdateRun(0.0f, downloading);
  engine->reportUpdateRun(0.004f, downloading);  // still 0 %
  engine->reportUpdateRun(0.5f, downloading);
  engine->reportUpdateRun(1.0f, foundation::Dictionary{{"message", "Installing Corvane"}});
  engine->finishUpdateRun(nullptr);

  EXPECT_EQ(out.str(),
            "IDS_INSTALLER_CHECK_INTERNET\n"
            "CHECKING_UPDATE\n"
            "IDS_INSTALLER_ACCEPT\n"
            "IDS_UNATTENDED_LICENSE_ACCEPTED\n"
            "CHECKING_UPDATE\n"
            "progress 0%\n"
            "Downloading Corvane\n"
            "progress 50%\n"
            "progress 100%\n"
            "Installing Corvane\n"
            "IDS_INSTALLER_COMPLETE\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(exitStatus);
}

TEST_F(Console, WithoutAcceptLicenseNothingIsInstalled) {
  ScopedCatalogue catalogue{{"IDS_UNATTENDED_LICENSE_REQUIRED", "Run again with %@."}};
  if (!catalogue.available) GTEST_SKIP() << "msgfmt is needed to build a test catalogue";
  runUntilLicense(false);
  EXPECT_EQ(exitStatus, NPIConsoleScreen::kLicenseNotAcceptedStatus);
  EXPECT_EQ(err.str(), "Run again with --accept-license.\n");
  EXPECT_NE(out.str().find("IDS_INSTALLER_ACCEPT"), std::string::npos) << out.str();

  drainMainQueue();
  EXPECT_EQ(engine->calls, (std::vector<Call>{Call::InstallerCheck, Call::AppCheck}));
  EXPECT_TRUE(engine->updateRuns.empty());
}

TEST_F(Console, FailuresGoToStandardError) {
  runUntilLicense(true);
  drainMainQueue();
  engine->finishAppCheck(list, nullptr);
  foundation::NotificationCenter::defaultCenter().post("NPNetworkNotReachableNotification");
  // This report clears the connection error and starts a new check. Without it the first error
  // would stay and the general failure text would not be printed.
  foundation::NotificationCenter::defaultCenter().post("NPNetworkReachableNotification");
  engine->finishAppCheck(list, nullptr);
  engine->finishUpdateRun(foundation::Error::make("", -1));

  EXPECT_EQ(err.str(), "IDS_INSTALLER_ERROR_CONNECT\nIDS_WSPDH\n");
  EXPECT_EQ(out.str().find("IDS_WSPDH"), std::string::npos);
  EXPECT_FALSE(exitStatus);
}

TEST_F(Console, ExitOrNotIsAnsweredWithResume) {
  runUntilLicense(true);
  flow->cancelButtonDidClick();
  EXPECT_TRUE(flow->isAlertOpen());
  // The question is answered from the main queue, so it is open before this drain and closed after
  // it, without ending the program.
  drainMainQueue();
  EXPECT_FALSE(flow->isAlertOpen());
  EXPECT_FALSE(exitStatus);
  EXPECT_NE(out.str().find("IDS_INSTALLER_EXIT_OR_NOT"), std::string::npos);

  flow->okButtonDidClick();
  EXPECT_EQ(exitStatus, 0);
}

TEST_F(Console, UnservedSystemPrintsTheNoticeAndExitsWithItsStatus) {
  screen = std::make_unique<NPIConsoleScreen>(out, err, true,
                                              [this](int status) { exitStatus = status; });
  flow = NPIFlowController::initWithScreen(*screen, engine);
  screen->bindFlow(flow);
  flow->start();
  foundation::NotificationCenter::defaultCenter().post("NPNetworkReachableNotification");
  engine->finishInstallerCheck(nullptr, nullptr);
  engine->finishAppCheck({}, foundation::Error::make("NPUpdateHelperErrorDomain", 6));
  EXPECT_EQ(exitStatus, NPIConsoleScreen::kSystemNotSupportedStatus);
  EXPECT_EQ(err.str(), "IDS_INSTALLER_CORVANE_SUPPORT\nIDS_INSTALLER_CORVANE_SUPPORT_BODY\n");
  EXPECT_EQ(out.str().find("IDS_INSTALLER_ACCEPT"), std::string::npos) << out.str();
  EXPECT_TRUE(engine->updateRuns.empty());
}

TEST(ConsoleArguments, AcceptLicenseFlag) {
  EXPECT_TRUE(NPIConsoleScreen::acceptsLicense({"installer", "--accept-license"}));
  EXPECT_TRUE(NPIConsoleScreen::acceptsLicense({"installer", "--console", "--accept-license"}));
  EXPECT_FALSE(NPIConsoleScreen::acceptsLicense({"installer"}));
  // The flag has to match a whole argument; an added value or missing dashes do not count as
  // acceptance.
  EXPECT_FALSE(NPIConsoleScreen::acceptsLicense({"installer", "--accept-license=no"}));
  EXPECT_FALSE(NPIConsoleScreen::acceptsLicense({"installer", "accept-license"}));
}

}  // namespace
}  // namespace flowtest
