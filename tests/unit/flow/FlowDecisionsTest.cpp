// The flow's decisions on their own: where a reachable report resumes, what close does, which
// failure text shows, the indicator's frame cycle, the exit-or-not answer and the message frame.
#include <gtest/gtest.h>

#include "Installer/Controllers/Flow/NPIFlowDecisions.h"
#include "Installer/Controllers/Layout/NPIMessageLayout.h"

namespace {

using foundation::Error;

// The loops over this list cover only the steps named here, so a new enum value has to be added by
// hand to be tested.
constexpr NPUpdateStep kAllSteps[] = {
    NPUpdateStep::CheckingInstaller, NPUpdateStep::InstallerChecked,
    NPUpdateStep::UpdatingInstaller, NPUpdateStep::InstallerUpdated,
    NPUpdateStep::LicenseShown,      NPUpdateStep::UpdateRequested,
    NPUpdateStep::Updating,          NPUpdateStep::Complete};

TEST(FlowDecisions, ReachableResumesByStep) {
  for (NPUpdateStep step : kAllSteps) {
    const auto value = static_cast<unsigned>(step);
    // The expectation rests on the numeric values of the steps: 0 to 3 check the installer again,
    // 4 shows the license, 5 to 7 go on to the application check. Inserting a step in the middle
    // of the enum shifts these bounds.
    const NPIResumeAction expected = value == 4  ? NPIResumeAction::ShowLicense
                                     : value < 5 ? NPIResumeAction::CheckInstaller
                                                 : NPIResumeAction::CheckAppAndOther;
    EXPECT_EQ(resumeActionForStep(step), expected) << NPUpdateStepName(step);
  }
}

TEST(FlowDecisions, CloseQuitsOnlyWhenComplete) {
  for (NPUpdateStep step : kAllSteps) {
    EXPECT_EQ(closeActionForStep(step),
              step == NPUpdateStep::Complete ? NPICloseAction::Quit : NPICloseAction::AskExitOrNot)
        << NPUpdateStepName(step);
  }
}

TEST(FlowDecisions, FailureTextByErrorCode) {
  // The general text holds the placeholder twice, so the expected texts below come out only if
  // both places receive the name.
  const NPIFailureTexts texts{"No connection.", "%@ could not finish. Start %@ again.",
                              "Not signed."};
  struct Case {
    const char* domain;
    long code;
    std::string text;
    bool indicator;
  };
  // Code 2 selects the connection text and the indicator in each domain tried. The other codes
  // give the general text without the indicator, even -1009 in NSURLErrorDomain.
  const Case cases[] = {
      {"NSURLErrorDomain", 2, "No connection.", true},
      {"NPUpdateHelperErrorDomain", 2, "No connection.", true},
      {"", 2, "No connection.", true},
      {"NSCocoaErrorDomain", 2, "No connection.", true},
      {"NPUpdateHelperErrorDomain", 1, "Setup could not finish. Start Setup again.", false},
      {"", -1, "Setup could not finish. Start Setup again.", false},
      {"NSCocoaErrorDomain", 513, "Setup could not finish. Start Setup again.", false},
      {"NSURLErrorDomain", -1009, "Setup could not finish. Start Setup again.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + " " + std::to_string(c.code));
    const auto message = failureMessage(false, Error(c.domain, c.code), texts, "Setup");
    // The fatal form leaves the test here when no message comes back, because the next lines
    // dereference it.
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text, c.text);
    EXPECT_EQ(message->showCheckingIndicator, c.indicator);
    // An error already on screen stays, whatever the new one is.
    EXPECT_FALSE(failureMessage(true, Error(c.domain, c.code), texts, "Setup"));
  }
}

TEST(FlowDecisions, CheckFailureSaysWhenTheFeedIsNotTrusted) {
  const NPIFailureTexts texts{"No connection.", "%@ failed.", "Not signed."};
  // Both parts have to match: the loop below tries the same domain with code 2 and code 3 in
  // another domain, and each falls back to the connection text.
  EXPECT_EQ(checkFailureText(Error("NPUpdateHelperErrorDomain", 3), texts), "Not signed.");
  // The first element fixes the type as a pair of const char* and long; the bare braces after it
  // convert to that type.
  for (auto [domain, code] : {std::pair{"NSURLErrorDomain", 2L}, {"NSURLErrorDomain", -1001L},
                              {"NPUpdateHelperErrorDomain", 2L}, {"NSCocoaErrorDomain", 3L}})
    EXPECT_EQ(checkFailureText(Error(domain, code), texts), "No connection.") << domain << code;
}

TEST(FlowDecisions, IndicatorFramesCycleThroughTheResources) {
  struct Case {
    std::optional<std::string> shown;
    std::string next;
  };
  // The number after the prefix is read and raised by one, with no wrap at the last image: 12
  // gives 13. A repeated prefix is dropped as well, and a huge number is held at 2147483647 before
  // the one is added, which gives 2147483648 instead of a negative number.
  const Case cases[] = {
      {std::nullopt, "installer progress  1"},
      {"", "installer progress  1"},
      {"installer progress  1", "installer progress  2"},
      {"installer progress  11", "installer progress  12"},
      {"installer progress  12", "installer progress  13"},
      // Names of another shape read like the platform reads numbers: leading digits or 0.
      {"spinner", "installer progress  1"},
      {"installer progress  7b", "installer progress  8"},
      {"installer progress  installer progress  3", "installer progress  4"},
      {"installer progress  99999999999", "installer progress  2147483648"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nextCheckingIndicatorFrame(c.shown), c.next) << c.shown.value_or("(none)");
}

TEST(FlowDecisions, ExitOrNotQuestion) {
  const NPIAlertTexts texts = exitOrNotAlertTexts();
  EXPECT_FALSE(texts.messageText);
  EXPECT_EQ(texts.informativeText, "IDS_INSTALLER_EXIT_OR_NOT");
  EXPECT_EQ(texts.defaultButtonTitle, "IDS_INSTALLER_RESUME");
  EXPECT_EQ(texts.alternateButtonTitle, "IDS_CANCEL");
  EXPECT_FALSE(texts.additionalCheckboxTitle);

  // The alternate button is the one titled IDS_CANCEL above, and it is the answer that quits; the
  // default button, titled IDS_INSTALLER_RESUME, does not.
  EXPECT_TRUE(exitOrNotAnswerQuits({{"Response", "AlternateButtonClicked"}}));
  EXPECT_FALSE(exitOrNotAnswerQuits({{"Response", "DefaultButtonClicked"}}));
  EXPECT_FALSE(exitOrNotAnswerQuits({}));  // a popup ended without an answer
  // A response that is not a string counts as no answer.
  EXPECT_FALSE(exitOrNotAnswerQuits({{"Response", 1}}));
}

TEST(MessageLayout, ColourByKind) {
  // The components are 8-bit values divided by 255: 229, 76 and 85 here, 74 three times below.
  EXPECT_EQ(messageTextColor(true),
            (NPIColor{0.8980392156862745, 0.2980392156862745, 0.3333333333333333, 1.0}));
  EXPECT_EQ(messageTextColor(false),
            (NPIColor{0.2901960784313726, 0.2901960784313726, 0.2901960784313726, 1.0}));
}

TEST(MessageLayout, FrameSitsAboveTheProgressBarAndIsCutToTheSpaceLeft) {
  struct Case {
    const char* what;
    double textHeight;
    double containerHeight;
    NPIFrame expected;
  };
  // A 420-point view; the progress bar at y 60, 6 points high: the text starts at y 90.
  const Case cases[] = {
      {"short text keeps its height", 40, 300, {40, 90, 340, 40}},
      {"long text is cut to the top", 500, 300, {40, 90, 340, 210}},
      {"no room left gives an empty area", 40, 80, {40, 90, 340, 0}},
  };
  // The width is 420 less 40 on each side, 340. The top is 60 + 6 + 24 = 90, which leaves 300 - 90
  // = 210 for the long text; in the container of 80 the rest would be -10 and is held at 0.
  for (const Case& c : cases)
    EXPECT_EQ(messageAreaFrame(420, 60, 6, c.containerHeight, c.textHeight), c.expected) << c.what;
  EXPECT_EQ(messageAreaWidth(420), 340);
}

}  // namespace
