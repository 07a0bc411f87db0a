// The flow's behaviour across several events: waiting for the network, failures and how the
// flow resumes, the exit-or-not question, the close button, the checking indicator's animation,
// the OS-support notice and a controller that goes away while the engine works.
#include <gtest/gtest.h>

#include "Installer/Controllers/Flow/NPIFlowDecisions.h"
#include "tests/unit/flow/FlowFixture.h"
#include "tests/unit/flow/ScopedCatalogue.h"

namespace flowtest {
namespace {

using Call = FakeEngine::Call;

class Flow : public FlowFixture {};

TEST_F(Flow, WaitsForTheNetworkThenStartsTheInstallerCheck) {
  // No report about the network has come yet, so the flow shows only the waiting text, without
  // buttons or progress, and asks nothing of the engine.
  flow->start();
  EXPECT_EQ(screen.message, "IDS_INSTALLER_CHECK_INTERNET");
  EXPECT_FALSE(screen.messageIsError);
  EXPECT_FALSE(screen.messageAreaHidden);
  EXPECT_TRUE(screen.progressHidden);
  EXPECT_TRUE(screen.continueButton.hidden);
  EXPECT_TRUE(screen.cancelButton.hidden);
  EXPECT_FALSE(screen.licenseShown);
  EXPECT_TRUE(engine->calls.empty());

  fire(Event::NotReachable);
  EXPECT_EQ(screen.message, "IDS_INSTALLER_ERROR_CONNECT");
  EXPECT_TRUE(screen.messageIsError);
  EXPECT_TRUE(flow->hasError());
  EXPECT_FALSE(screen.indicatorHidden);
  // The running timer animates the indicator while the flow waits for the connection to come back.
  EXPECT_EQ(timers->running(), 1);
  EXPECT_TRUE(engine->calls.empty());

  fire(Event::Reachable);
  EXPECT_EQ(engine->calls, std::vector<Call>{Call::InstallerCheck});
  EXPECT_EQ(screen.message, "CHECKING_UPDATE");
  EXPECT_FALSE(flow->hasError());
  EXPECT_EQ(timers->running(), 0);
}

TEST_F(Flow, NetworkIsObservedExceptWhileTheLicenseIsShown) {
  flow->start();
  EXPECT_TRUE(flow->isObservingNetwork());
  flow->addNetworkMonitor();  // a second call must not double every report
  fire(Event::Reachable);
  // With two observers the single reachable report would start two installer checks.
  EXPECT_EQ(engine->installerChecks.size(), 1u);

  fire(Event::InstallerCheckFindsNothing);
  fire(Event::AppCheckFindsSections);
  // While the license is shown, network reports must not reach the flow. Pressing continue adds
  // the observer again, so later steps can resume after a lost connection.
  EXPECT_FALSE(flow->isObservingNetwork());

  fire(Event::ContinuePressed);
  EXPECT_TRUE(flow->isObservingNetwork());
}

// A run that fails: the connection message for code 2 in any domain, the general text for any
// other code, and an error already on screen (the monitor's connection error) always stays.
TEST_F(Flow, FailureMessageOfARun) {
  // networkLostFirst puts the connection error on screen before the run fails. indicatorAnimated
  // is true where the connection message is expected, since the flow then waits for the network.
  struct Case {
    const char* what;
    const char* domain;
    long code;
    bool networkLostFirst;
    std::string message;
    bool indicatorAnimated;
  };
  const Case cases[] = {
      {"download failed", "NSURLErrorDomain", 2, false, "IDS_INSTALLER_ERROR_CONNECT", true},
      {"manifest address missing", "NPUpdateHelperErrorDomain", 2, false,
       "IDS_INSTALLER_ERROR_CONNECT", true},
      {"code 2 of no domain", "", 2, false, "IDS_INSTALLER_ERROR_CONNECT", true},
      {"digest mismatch", "NPUpdateHelperErrorDomain", 1, false, "IDS_WSPDH", false},
      {"refused write", "NSCocoaErrorDomain", 513, false, "IDS_WSPDH", false},
      {"digest mismatch after the network went", "NPUpdateHelperErrorDomain", 1, true,
       "IDS_INSTALLER_ERROR_CONNECT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    reach(Start::Updating);
    // Code 1 alone gives the general text. With the connection error already shown, the same
    // failure leaves the message as it is.
    if (c.networkLostFirst) fire(Event::NotReachable);
    engine->finishUpdateRun(error(c.domain, c.code));
    EXPECT_EQ(screen.message, c.message);
    EXPECT_TRUE(screen.messageIsError);
    EXPECT_TRUE(flow->hasError());
    // A visible indicator counts as animated only with exactly one timer running; with none it
    // would stand still.
    EXPECT_EQ(!screen.indicatorHidden && timers->running() == 1, c.indicatorAnimated);
    EXPECT_TRUE(screen.progressHidden);
    // The failed run leaves the step at Updating, and the next reachable report goes on from there
    // with a new application check.
    EXPECT_EQ(flow->updateStep(), NPUpdateStep::Updating);
  }
}

TEST_F(Flow, GeneralFailureTextNamesTheInstallerTwice) {
  ScopedCatalogue catalogue{{"IDS_WSPDH", "%@ could not finish. Start %@ again."}};
  if (!catalogue.available) GTEST_SKIP() << "msgfmt is needed to build a test catalogue";
  reach(Start::SelfUpdating);
  fire(Event::SelfUpdateFails);
  EXPECT_EQ(screen.message, "Corvane Installer could not finish. Start Corvane Installer again.");
  EXPECT_TRUE(screen.messageIsError);
}

TEST_F(Flow, FailedRunResumesOnTheNextReachableReport) {
  reach(Start::Updating);
  engine->finishUpdateRun(error("NSURLErrorDomain", 2));
  fire(Event::NotReachable);
  forgetHistory();

  fire(Event::Reachable);
  EXPECT_EQ(engine->calls, std::vector<Call>{Call::AppCheck});
  EXPECT_EQ(screen.message, "CHECKING_UPDATE");
  const NPSectionList third = sections({"Device_Icon"});
  engine->finishAppCheck(third, nullptr);
  // forgetHistory() clears the calls but not the runs, so the failed run still counts as the
  // first. The second run must use the list from the new check and not the earlier one.
  ASSERT_EQ(engine->updateRuns.size(), 2u);
  EXPECT_EQ(engine->updateRuns.back().sections, third);

  fire(Event::UpdateSucceeds);
  EXPECT_EQ(flow->updateStep(), NPUpdateStep::Complete);
  EXPECT_EQ(screen.message, "IDS_INSTALLER_COMPLETE");
}

// A server that does not answer while the route stays up: no network report will come, so a
// timer tries again, the error and the turning indicator staying on screen.
TEST_F(Flow, AServerThatDoesNotAnswerIsTriedAgainOnATimer) {
  auto retries = std::make_shared<ManualTimers>();
  flow = NPIFlowController::initWithScreen(screen, engine, timers, retries);
  flow->start();
  fire(Event::Reachable);
  const auto serverDown = error("NSURLErrorDomain", -1001);
  const double waits[] = {30, 60, 120, 240, 480, 600, 600};
  for (double wait : waits) {
    SCOPED_TRACE(wait);
    engine->finishInstallerCheck(nullptr, serverDown);
    ASSERT_EQ(retries->running(), 1);
    EXPECT_EQ(retries->scheduled.back()->interval.count(), wait);
    EXPECT_EQ(flow->serverRetryInterval()->count(), wait);
    forgetHistory();
    retries->scheduled.back()->tick();
    // The next try started by itself; meanwhile the message stays and the indicator turns.
    EXPECT_EQ(engine->calls, std::vector<Call>{Call::InstallerCheck});
    EXPECT_EQ(screen.message, "IDS_INSTALLER_ERROR_CONNECT");
    EXPECT_TRUE(screen.messageIsError);
    EXPECT_FALSE(screen.indicatorHidden);
    EXPECT_TRUE(flow->hasCheckingIndicatorTimer());
    EXPECT_EQ(retries->running(), 0) << "one try per firing";
  }
  // The server is back: the flow goes on and the timer is gone.
  engine->finishInstallerCheck(nullptr, nullptr);
  EXPECT_EQ(engine->calls.back(), Call::AppCheck);
  EXPECT_EQ(screen.message, "CHECKING_UPDATE");
  EXPECT_FALSE(screen.messageIsError);
  EXPECT_EQ(retries->running(), 0);

  // Without a route the network's return restarts the flow, and the timer starts over.
  engine->finishAppCheck({}, serverDown);
  EXPECT_EQ(retries->running(), 1);
  fire(Event::NotReachable);
  EXPECT_EQ(retries->running(), 0);
  fire(Event::Reachable);
  engine->finishInstallerCheck(nullptr, serverDown);
  EXPECT_EQ(retries->scheduled.back()->interval.count(), 30);
}

TEST_F(Flow, OnlyARunThatLostTheServerIsTriedAgainOnATimer) {
  struct Case {
    const char* what;
    foundation::ErrorPtr error;
    bool retried;
  } cases[] = {
      {"the connection error", error("NSURLErrorDomain", 2), true},
      {"the package is wrong or missing", error("NPUpdateHelperErrorDomain", 6), false},
      {"the digest does not match", error("NPUpdateHelperErrorDomain", 1), false},
      {"the installation failed", error("", -1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    auto retries = std::make_shared<ManualTimers>();
    flow = NPIFlowController::initWithScreen(screen, engine, timers, retries);
    reach(Start::Updating);
    engine->finishUpdateRun(c.error);
    ASSERT_EQ(retries->running(), c.retried ? 1 : 0);
    if (!c.retried) continue;
    forgetHistory();
    retries->scheduled.back()->tick();
    EXPECT_EQ(engine->calls, std::vector<Call>{Call::AppCheck});
    EXPECT_TRUE(screen.messageIsError) << "the failure stays on screen during the try";
  }
}

TEST_F(Flow, FailedSelfUpdateResumesWithTheInstallerCheck) {
  reach(Start::SelfUpdating);
  fire(Event::SelfUpdateFails);
  forgetHistory();
  fire(Event::Reachable);
  // A failed self-update goes back to the installer check, unlike a failed application run, which
  // goes back to the application check.
  EXPECT_EQ(flow->updateStep(), NPUpdateStep::CheckingInstaller);
  EXPECT_EQ(engine->calls, std::vector<Call>{Call::InstallerCheck});
}

// A feed refused for its signature says so, waits like a connection problem, and resumes from the
// installer check on the next reachable report.
TEST_F(Flow, RefusedFeedSaysSoAndWaits) {
  flow->start();
  fire(Event::Reachable);
  // The null section comes with an error, so it does not mean that no newer installer exists, and
  // the flow must not go on to the application check.
  engine->finishInstallerCheck(nullptr, error("NPUpdateHelperErrorDomain", 3));
  EXPECT_EQ(screen.message, "IDS_INSTALLER_FEED_NOT_TRUSTED");
  EXPECT_TRUE(screen.messageIsError);
  EXPECT_FALSE(screen.indicatorHidden);
  EXPECT_TRUE(engine->updateRuns.empty());
  fire(Event::Reachable);
  EXPECT_EQ(engine->calls, (std::vector<Call>{Call::InstallerCheck, Call::InstallerCheck}));
}

// The check after the license failing must not start a run over its empty list, which would
// end as "complete" with nothing installed; the flow waits and shows the license again.
TEST_F(Flow, FailedCheckAfterTheLicenseInstallsNothing) {
  reach(Start::LicenseAccepted);
  fire(Event::AppCheckFails);
  EXPECT_TRUE(engine->updateRuns.empty());
  EXPECT_EQ(screen.message, "IDS_INSTALLER_ERROR_CONNECT");
  EXPECT_FALSE(screen.indicatorHidden);

  fire(Event::Reachable);
  EXPECT_TRUE(screen.licenseShown);
  // The license comes back with continue disabled, so the earlier acceptance does not carry over.
  EXPECT_FALSE(screen.continueButton.enabled);
  fire(Event::ContinuePressed);
  engine->finishAppCheck(secondList, nullptr);
  ASSERT_EQ(engine->updateRuns.size(), 1u);
  EXPECT_EQ(engine->updateRuns[0].sections, secondList);
}

TEST_F(Flow, ExitOrNotQuestion) {
  // Only AlternateButtonClicked quits. The default button and an empty answer, which carries no
  // response at all, both resume.
  struct Case {
    const char* what;
    foundation::Dictionary answer;
    bool quits;
  };
  const Case cases[] = {
      {"alternate button quits", {{"Response", "AlternateButtonClicked"}}, true},
      {"default button resumes", {{"Response", "DefaultButtonClicked"}}, false},
      {"a popup ended without an answer resumes", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    reach(Start::Updating);
    forgetHistory();

    flow->cancelButtonDidClick();
    ASSERT_EQ(screen.popups.size(), 1u);
    const NPIAlertTexts& texts = screen.popups[0].texts;
    EXPECT_FALSE(texts.messageText);
    EXPECT_EQ(texts.informativeText, "IDS_INSTALLER_EXIT_OR_NOT");
    EXPECT_EQ(texts.defaultButtonTitle, "IDS_INSTALLER_RESUME");
    EXPECT_EQ(texts.alternateButtonTitle, "IDS_CANCEL");
    EXPECT_FALSE(texts.additionalCheckboxTitle);
    EXPECT_TRUE(flow->isAlertOpen());
    // The engine goes on while the question is open.
    fire(Event::UpdateProgress);
    EXPECT_EQ(flow->updateStep(), NPUpdateStep::Updating);
    // Cleared after the progress event so that the check below sees only what the answer itself
    // draws, which must be nothing.
    screen.touched.clear();

    screen.popups[0].completion(c.answer);
    EXPECT_FALSE(flow->isAlertOpen());
    EXPECT_EQ(screen.terminations, c.quits ? 1 : 0);
    EXPECT_TRUE(screen.touched.empty());
    EXPECT_EQ(engine->calls, std::vector<Call>{});
    EXPECT_EQ(flow->updateStep(), NPUpdateStep::Updating);
  }
}

TEST_F(Flow, CloseQuitsAtOnceOnlyWhenComplete) {
  for (Start start :
       {Start::CheckingInstaller, Start::SelfUpdating, Start::InstallerUpdated, Start::LicenseShown,
        Start::UpdateRequested, Start::Updating, Start::Complete}) {
    SCOPED_TRACE(nameOf(start));
    fresh();
    reach(start);
    flow->closeButtonDidClick();
    // Before completion a close opens one question and ends nothing; once complete there is no
    // work left to interrupt, so none is asked.
    const bool complete = start == Start::Complete;
    EXPECT_EQ(screen.terminations, complete ? 1 : 0);
    EXPECT_EQ(screen.popups.size(), complete ? 0u : 1u);
  }
}

TEST_F(Flow, QuestionQueuedBehindAnotherStaysOpenUntilItEnds) {
  flow->cancelButtonDidClick();
  flow->closeButtonDidClick();
  ASSERT_EQ(screen.popups.size(), 2u);
  screen.popups[0].completion({{"Response", "DefaultButtonClicked"}});
  // The open state has to cover both popups, so the first answer alone must not clear it.
  EXPECT_TRUE(flow->isAlertOpen());
  screen.popups[1].completion({{"Response", "AlternateButtonClicked"}});
  EXPECT_FALSE(flow->isAlertOpen());
  EXPECT_EQ(screen.terminations, 1);
}

TEST_F(Flow, OtherButtons) {
  flow->minimizeButtonDidClick();
  EXPECT_EQ(screen.minimizations, 1);
  EXPECT_EQ(screen.terminations, 0);
  flow->okButtonDidClick();
  EXPECT_EQ(screen.terminations, 1);
  EXPECT_TRUE(screen.popups.empty());
}

TEST_F(Flow, CheckingIndicatorCyclesThroughItsFrames) {
  flow->displayCheckingIndicator(true);
  ASSERT_EQ(timers->scheduled.size(), 1u);
  EXPECT_EQ(timers->scheduled[0]->interval.count(), 0.04);
  EXPECT_EQ(screen.indicatorImage, "installer progress  1");  // the first frame comes at once

  std::vector<std::string> shown;
  for (int i = 0; i < 13; ++i) {
    timers->tick();
    shown.push_back(screen.indicatorImage.value_or("(none)"));
  }
  std::vector<std::string> expected;
  for (int n = 2; n <= 12; ++n) expected.push_back("installer progress  " + std::to_string(n));
  // Straight from the last frame to the first: no tick shows the indicator without an image.
  expected.push_back("installer progress  1");
  expected.push_back("installer progress  2");
  EXPECT_EQ(shown, expected);
}

TEST_F(Flow, CheckingIndicatorKeepsOneTimer) {
  flow->displayCheckingIndicator(true);
  flow->displayCheckingIndicator(true);
  EXPECT_EQ(timers->scheduled.size(), 1u);
  EXPECT_TRUE(flow->hasCheckingIndicatorTimer());

  flow->displayCheckingIndicator(false);
  EXPECT_TRUE(screen.indicatorHidden);
  EXPECT_EQ(timers->running(), 0);
  EXPECT_FALSE(flow->hasCheckingIndicatorTimer());
  flow->displayCheckingIndicator(false);
  // The scheduled list keeps stopped timers too, while running() counts only live ones. Turning
  // the indicator on again therefore gives 2 scheduled and 1 running.
  EXPECT_EQ(timers->scheduled.size(), 1u);

  flow->displayCheckingIndicator(true);
  EXPECT_EQ(timers->scheduled.size(), 2u);
  EXPECT_EQ(timers->running(), 1);
}

TEST_F(Flow, WithoutTimersTheIndicatorIsOnlyShown) {
  // No timers are passed here. The frames come from the timer, so the indicator is shown but its
  // image is never set.
  auto still = NPIFlowController::initWithScreen(screen, engine);
  still->displayCheckingIndicator(true);
  EXPECT_FALSE(screen.indicatorHidden);
  EXPECT_FALSE(still->hasCheckingIndicatorTimer());
  EXPECT_FALSE(screen.touched.count(Element::IndicatorImage));
}

TEST_F(Flow, ApplicationChecksTakeTheOSNoticeAway) {
  for (bool afterLicense : {false, true}) {
    SCOPED_TRACE(afterLicense ? "check after the license" : "first check");
    fresh();
    reach(afterLicense ? Start::LicenseAccepted : Start::AppCheckStarted);
    flow->displayOSWarningView();
    EXPECT_TRUE(screen.normalHidden);
    EXPECT_TRUE(screen.osNoticeShown);

    // A failing check is enough to bring the normal view back, whether it is the first one or the
    // one after the license.
    fire(Event::AppCheckFails);
    EXPECT_FALSE(screen.normalHidden);
    EXPECT_FALSE(screen.osNoticeShown);
  }
}

// Nothing installed and nothing offered for this system: the notice, no license, no run, no
// waiting for the network; its OK button quits.
TEST_F(Flow, UnservedSystemShowsTheOSNoticeAndInstallsNothing) {
  for (bool afterLicense : {false, true}) {
    SCOPED_TRACE(afterLicense ? "check after the license" : "first check");
    fresh();
    reach(afterLicense ? Start::LicenseAccepted : Start::AppCheckStarted);
    const auto callsBefore = engine->calls.size();
    engine->finishAppCheck({}, error("NPUpdateHelperErrorDomain", 6));
    EXPECT_TRUE(screen.normalHidden);
    EXPECT_TRUE(screen.osNoticeShown);
    EXPECT_FALSE(screen.licenseShown);
    EXPECT_TRUE(engine->updateRuns.empty());
    EXPECT_FALSE(flow->isObservingNetwork());
    fire(Event::Reachable);
    EXPECT_EQ(engine->calls.size(), callsBefore);
    EXPECT_EQ(screen.terminations, 0);
    flow->okButtonDidClick();
    EXPECT_EQ(screen.terminations, 1);
  }
}

// The same code in another domain is no such answer.
TEST_F(Flow, OnlyTheEnginesCodeSixIsTheOSNotice) {
  reach(Start::AppCheckStarted);
  engine->finishAppCheck({}, error("NSURLErrorDomain", 6));
  EXPECT_FALSE(screen.osNoticeShown);
  EXPECT_TRUE(screen.messageIsError);
}

TEST_F(Flow, OSNoticeNamesTheRunningSystem) {
  ScopedCatalogue catalogue{{"IDS_INSTALLER_CORVANE_SUPPORT_BODY",
                             "This version of Corvane doesn't run on your version of [OS]. Please "
                             "update [OS] to install Corvane."}};
  if (!catalogue.available) GTEST_SKIP() << "msgfmt is needed to build a test catalogue";
  EXPECT_EQ(OSSupportNoticeBody(),
            "This version of Corvane doesn't run on your version of Linux. Please update Linux to "
            "install Corvane.");
}

TEST_F(Flow, ReportsAfterTheControllerIsGoneAreDropped) {
  reach(Start::CheckingInstaller);
  flow->displayCheckingIndicator(true);
  // This has to destroy the controller, so neither the engine's pending callback nor the network
  // observer may keep it alive, and its timer has to stop with it.
  flow.reset();
  EXPECT_EQ(timers->running(), 0);
  forgetHistory();

  // The engine still has the check's completion to call. It must now do nothing, so the installer
  // found here starts no self-update.
  engine->finishInstallerCheck(NPINISection::initWithName("Installer"), nullptr);
  fire(Event::Reachable);
  fire(Event::NotReachable);
  EXPECT_TRUE(engine->calls.empty());
  EXPECT_TRUE(screen.touched.empty());
}

}  // namespace
}  // namespace flowtest
