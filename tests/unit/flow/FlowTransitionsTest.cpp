// Every transition of the flow's step, one row per (starting point, event): the step it leads
// to, the screen it leaves (each element either set as the row says or not touched at all), the
// engine operation it starts, and whether it records the update date.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/unit/flow/FlowFixture.h"

namespace flowtest {
namespace {

using Call = FakeEngine::Call;

// The screen a row leaves: each present field is set to that value (by this event, not left
// over from an earlier one); an absent field means the element must not be touched.
struct Screen {
  // Appears only in the trace of a failing row; expectScreen never compares it.
  const char* name;
  std::optional<std::string> message = std::nullopt;
  // Has no touch check of its own: a value given here is compared, an absent one checks nothing.
  // The same holds for continueEnabled.
  std::optional<bool> messageIsError = std::nullopt;
  std::optional<bool> messageAreaHidden = std::nullopt;
  std::optional<bool> indicatorHidden = std::nullopt;
  std::optional<bool> progressHidden = std::nullopt;
  std::optional<double> progress = std::nullopt;
  // One field stands for two buttons, and expectScreen checks each of them against it, so a row
  // cannot expect continue and cancel to differ.
  std::optional<bool> actionButtonsHidden = std::nullopt;  // continue and cancel
  std::optional<bool> continueEnabled = std::nullopt;
  std::optional<bool> licenseShown = std::nullopt;
  std::optional<bool> windowControlsHidden = std::nullopt;  // minimise and close
};

// With every field absent, each element that expectScreen looks at must stay untouched; this is
// how a row says that its event has no effect on the screen.
const Screen kUnchanged{.name = "unchanged"};
// The bar is hidden, but progress is absent, so its value must not be written while checking.
const Screen kChecking{.name = "checking",
                       .message = "CHECKING_UPDATE",
                       .messageIsError = false,
                       .messageAreaHidden = false,
                       .indicatorHidden = true,
                       .progressHidden = true,
                       .actionButtonsHidden = true,
                       .licenseShown = false,
                       .windowControlsHidden = false};
// The window controls are left out, so a lost connection must not touch minimise or close,
// whatever state the starting point left them in.
const Screen kConnectionError{.name = "connection error",
                              .message = "IDS_INSTALLER_ERROR_CONNECT",
                              .messageIsError = true,
                              .messageAreaHidden = false,
                              .indicatorHidden = false,
                              .progressHidden = true,
                              .actionButtonsHidden = true,
                              .licenseShown = false};
// Same text as kConnectionError, but the action buttons and the license are absent here: a failed
// check must leave them alone, while a lost connection hides them.
const Screen kCheckFailed{.name = "check failed",
                          .message = "IDS_INSTALLER_ERROR_CONNECT",
                          .messageIsError = true,
                          .messageAreaHidden = false,
                          .indicatorHidden = false,
                          .progressHidden = true};
// The message is absent, so the text of the preceding check stands until the first progress event
// replaces it.
const Screen kUpdatingInstaller{
    .name = "updating the installer", .indicatorHidden = true, .progressHidden = false};
// The bar's visibility is absent: progress writes the value but must not show the bar again, which
// kUpdatingInstaller already expects to be visible. The value is compared exactly, which works
// because 0.25 has an exact binary form.
const Screen kSelfUpdateProgress{.name = "self-update progress",
                                 .message = "IDS_INSTALLER_DOWNLOADING",
                                 .messageIsError = false,
                                 .messageAreaHidden = false,
                                 .progress = 0.25};
// The message area is hidden while the text itself must stay untouched. Continue is visible but
// disabled, and this is the one screen that expects the window controls to be hidden.
const Screen kLicense{.name = "license",
                      .messageAreaHidden = true,
                      .indicatorHidden = true,
                      .progressHidden = true,
                      .actionButtonsHidden = false,
                      .continueEnabled = false,
                      .licenseShown = true,
                      .windowControlsHidden = true};
// Unlike self-update progress, this has to show the bar itself: the check that runs before an
// update leaves kChecking, where the bar is hidden.
const Screen kUpdating{.name = "updating",
                       .message = "IDS_INSTALLER_INSTALLING",
                       .messageIsError = false,
                       .messageAreaHidden = false,
                       .indicatorHidden = true,
                       .progressHidden = false,
                       .progress = 0.5};
// Shared by the end of a self-update and the end of an update run; only the step in their rows
// tells the two apart.
const Screen kComplete{.name = "complete",
                       .message = "IDS_INSTALLER_COMPLETE",
                       .messageIsError = false,
                       .messageAreaHidden = false,
                       .indicatorHidden = true,
                       .progressHidden = true};
// No catalogue is installed here, so the general failure text is its key: it has no
// placeholders left to fill (the filling is FlowDecisions.FailureTextByErrorCode's).
const Screen kFailed{.name = "failed",
                     .message = "IDS_WSPDH",
                     .messageIsError = true,
                     .messageAreaHidden = false,
                     .progressHidden = true};
// Differs from kCheckFailed in the kind of message and in hiding the indicator; the buttons and
// the license must stay untouched in both.
const Screen kNothingToInstall{.name = "nothing to install",
                               .message = "",
                               .messageIsError = false,
                               .messageAreaHidden = false,
                               .indicatorHidden = true,
                               .progressHidden = true};

// expand fills this by position, so a new or moved field has to be matched there. Copies of a row
// share the screen it points to, which therefore has to outlive the tests.
struct Row {
  const char* what;
  Start from;
  Event event;
  std::optional<NPUpdateStep> step;  // absent: the starting step stands
  const Screen* screen;
  // Compared as a whole and in order; an empty list means that the event must start no engine
  // operation.
  std::vector<Call> started;
  // Rows whose event starts the check after the license: the step once that check found sections.
  std::optional<NPUpdateStep> stepOnceChecked;
  // False is an expectation too: the test then requires that no update date is stored.
  bool recordsUpdateDate = false;
};

// Makes one row per starting point, all with the same expectations. The address of the screen is
// kept, so pass one of the constants above; a temporary would be gone before the tests run.
std::vector<Row> expand(const char* what, std::initializer_list<Start> froms, Event event,
                        std::optional<NPUpdateStep> step, const Screen& screen,
                        std::vector<Call> started = {},
                        std::optional<NPUpdateStep> stepOnceChecked = std::nullopt,
                        bool recordsUpdateDate = false) {
  std::vector<Row> rows;
  for (Start from : froms)
    rows.push_back({what, from, event, step, &screen, started, stepOnceChecked, recordsUpdateDate});
  return rows;
}

// Reachable and NotReachable are listed for the same ten starting points, split into groups by
// outcome. In the calls below, "{}, {}, true" reads: no engine operation, no second check, update
// date recorded.
std::vector<Row> allRows() {
  using S = Start;
  using E = Event;
  using U = NPUpdateStep;
  // Passed as the step, this makes the test expect stepOf the starting point, so a single group
  // can cover starting points whose steps differ.
  const auto unchanged = std::nullopt;
  std::vector<std::vector<Row>> groups = {
      expand("reachable restarts the installer check",
             {S::CheckingInstaller, S::SelfUpdateStarted, S::AppCheckStarted, S::SelfUpdating,
              S::InstallerUpdated},
             E::Reachable, U::CheckingInstaller, kChecking, {Call::InstallerCheck}),
      expand("reachable after continue shows the license again", {S::LicenseAccepted}, E::Reachable,
             U::LicenseShown, kLicense),
      expand("reachable is not received while the license is shown", {S::LicenseShown},
             E::Reachable, unchanged, kUnchanged),
      expand("reachable checks again and starts a new update run",
             {S::UpdateRequested, S::Updating, S::Complete}, E::Reachable, unchanged, kChecking,
             {Call::AppCheck}, U::UpdateRequested),
      expand(
          "not reachable shows the connection error",
          {S::CheckingInstaller, S::SelfUpdateStarted, S::AppCheckStarted, S::SelfUpdating,
           S::InstallerUpdated, S::LicenseAccepted, S::UpdateRequested, S::Updating, S::Complete},
          E::NotReachable, unchanged, kConnectionError),
      expand("not reachable is not received while the license is shown", {S::LicenseShown},
             E::NotReachable, unchanged, kUnchanged),
      expand("installer check failed", {S::CheckingInstaller}, E::InstallerCheckFails,
             U::CheckingInstaller, kCheckFailed),
      expand("installer check found a newer installer", {S::CheckingInstaller},
             E::InstallerCheckFindsInstaller, U::InstallerChecked, kUpdatingInstaller,
             {Call::SelfUpdate}),
      expand("installer check found nothing", {S::CheckingInstaller}, E::InstallerCheckFindsNothing,
             U::InstallerChecked, kUnchanged, {Call::AppCheck}),
      expand("self-update progress", {S::SelfUpdateStarted, S::SelfUpdating}, E::SelfUpdateProgress,
             U::UpdatingInstaller, kSelfUpdateProgress),
      expand("self-update completed", {S::SelfUpdateStarted, S::SelfUpdating},
             E::SelfUpdateSucceeds, U::InstallerUpdated, kComplete, {}, {}, true),
      expand("self-update failed", {S::SelfUpdateStarted, S::SelfUpdating}, E::SelfUpdateFails,
             unchanged, kFailed, {}, {}, true),
      expand("application check failed", {S::AppCheckStarted}, E::AppCheckFails,
             U::InstallerChecked, kCheckFailed),
      expand("application check found sections", {S::AppCheckStarted}, E::AppCheckFindsSections,
             U::LicenseShown, kLicense),
      expand("application check found nothing", {S::AppCheckStarted}, E::AppCheckFindsNothing,
             U::InstallerChecked, kNothingToInstall),
      expand("continue checks again and starts the update run", {S::LicenseShown},
             E::ContinuePressed, U::LicenseShown, kChecking, {Call::AppCheck}, U::UpdateRequested),
      expand("check after the license failed", {S::LicenseAccepted}, E::AppCheckFails,
             U::LicenseShown, kCheckFailed),
      expand("update progress", {S::UpdateRequested, S::Updating}, E::UpdateProgress, U::Updating,
             kUpdating),
      expand("update completed", {S::UpdateRequested, S::Updating}, E::UpdateSucceeds, U::Complete,
             kComplete, {}, {}, true),
      expand("update failed", {S::UpdateRequested, S::Updating}, E::UpdateFails, unchanged, kFailed,
             {}, {}, true),
  };
  std::vector<Row> rows;
  // Copying the rows is enough, since their screen pointers refer to constants and not into the
  // groups.
  for (auto& g : groups) rows.insert(rows.end(), g.begin(), g.end());
  return rows;
}

// Compares the fake screen with the expected one, element by element. It uses EXPECT checks only,
// so one run reports every element that differs.
void expectScreen(const FakeScreen& s, const Screen& e) {
  // Generic because the expected and actual values are texts, flags or numbers, depending on the
  // element.
  auto check = [&](auto expected, auto actual, std::initializer_list<Element> elements,
                   const char* what) {
    // Tests whether a value is present, not whether it is true: licenseShown = false takes this
    // branch and is compared.
    if (expected) {
      EXPECT_EQ(actual, *expected) << what;
      // An equal value could stem from an earlier event, so the element must also be among those
      // touched.
      for (Element el : elements) EXPECT_TRUE(s.touched.count(el)) << what << " was not set";
      return;
    }
    // Here the current value does not matter; writing even the same value again counts as a touch
    // and fails.
    for (Element el : elements) EXPECT_FALSE(s.touched.count(el)) << what << " was touched";
  };
  check(e.message, s.message, {Element::Message}, "message");
  if (e.messageIsError) {
    EXPECT_EQ(s.messageIsError, *e.messageIsError) << "message kind";
  }
  check(e.messageAreaHidden, s.messageAreaHidden, {Element::MessageArea}, "message area");
  check(e.indicatorHidden, s.indicatorHidden, {Element::Indicator}, "checking indicator");
  check(e.progressHidden, s.progressHidden, {Element::ProgressBar}, "progress bar");
  check(e.progress, s.progress, {Element::ProgressValue}, "progress value");
  check(e.actionButtonsHidden, s.continueButton.hidden, {Element::Continue}, "continue");
  check(e.actionButtonsHidden, s.cancelButton.hidden, {Element::Cancel}, "cancel");
  if (e.continueEnabled) {
    EXPECT_EQ(s.continueButton.enabled, *e.continueEnabled) << "continue enabled";
  }
  check(e.licenseShown, s.licenseShown, {Element::License}, "license");
  check(e.windowControlsHidden, s.minimizeButton.hidden, {Element::Minimize}, "minimise");
  check(e.windowControlsHidden, s.closeButton.hidden, {Element::Close}, "close");
  // No screen has a field for these two elements, so none of the events in the table may touch
  // them.
  EXPECT_FALSE(s.touched.count(Element::NormalView));
  EXPECT_FALSE(s.touched.count(Element::OSNotice));
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
// Without it, a failing row would be printed as raw bytes.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.what << " from " << nameOf(row.from);
}

class Transitions : public FlowFixture, public ::testing::WithParamInterface<Row> {};

// Brings the flow to the row's starting point, fires the one event and compares step, screen,
// engine calls and update date. Rows that start the check after the license then go on to its
// result.
TEST_P(Transitions, Row) {
  const Row& row = GetParam();
  reach(row.from);
  // Has to stand between reach and fire: the checks below are about the row's event alone, not
  // about the events that led to the starting point.
  forgetHistory();
  // Taken before the event, as the lower bound for the date it may record.
  const auto before = foundation::Date::now();

  fire(row.event);

  // For example, "update failed" from Updating gives no step, so stepOf(Updating) is expected.
  EXPECT_EQ(flow->updateStep(), row.step.value_or(stepOf(row.from)));
  {
    SCOPED_TRACE(std::string("screen ") + row.screen->name);
    expectScreen(screen, *row.screen);
  }
  EXPECT_EQ(engine->calls, row.started);
  if (row.recordsUpdateDate) {
    // Stops the test here if there is no date, because the next lines dereference it.
    ASSERT_TRUE(updateDate());
    // The settings store keeps dates to the whole second.
    EXPECT_GE(updateDate()->secondsSince1970, std::floor(before.secondsSince1970));
    // An event at 1000.7 may be kept as 1000: that meets the floored lower bound of 1000, where
    // 1000.7 would fail, and it is still not later than now.
    EXPECT_LE(*updateDate(), foundation::Date::now());
  } else {
    EXPECT_FALSE(updateDate());
  }

  if (row.stepOnceChecked) {
    // Drops the check that the event itself started, so the comparison below sees only what the
    // result of the check sets off.
    engine->calls.clear();
    // Ends the check successfully with secondList. The update run must carry exactly these
    // sections, which shows that it uses the result of this check.
    engine->finishAppCheck(secondList, nullptr);
    EXPECT_EQ(flow->updateStep(), *row.stepOnceChecked);
    EXPECT_EQ(engine->calls, std::vector<Call>{Call::UpdateRun});
    // Calling back() on an empty vector is undefined, so the test stops here if no run was
    // started.
    ASSERT_FALSE(engine->updateRuns.empty());
    EXPECT_EQ(engine->updateRuns.back().sections, secondList);
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, so no two rows may share both their text and their starting point.
std::string rowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name = std::string(info.param.what) + " from " + nameOf(info.param.from);
  // "self-update failed" becomes "self_update_failed". The cast matters because isalnum is
  // undefined for negative char values.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// ValuesIn copies the rows, so the temporary vector may go. The full test names take the form
// Flow/Transitions.Row/ followed by the result of rowName.
INSTANTIATE_TEST_SUITE_P(Flow, Transitions, ::testing::ValuesIn(allRows()), rowName);

}  // namespace
}  // namespace flowtest
