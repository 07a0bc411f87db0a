// The alert card: its geometry as a table, the real card's self-sizing and parts, its answers
// (buttons and keys) through the window's popup protocol, and the main view's button pair and
// focus observation that go with it.
#include <memory>

#include "Core/Extensions/HeightCalculate.h"
#include "Core/View/NPIFont.h"
#include "Installer/Controllers/Flow/NPIFlowDecisions.h"
#include "Installer/Controllers/Layout/NPIAlertLayout.h"
#include "Installer/Controllers/ViewControllers/NPIAlertViewController.h"
#include "Installer/NPPopupWindow.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/KeyCode.h"
#include "tests/ui/installer/InstallerFixture.h"

namespace installertest {
namespace {

using kit::Rect;

// ---- Geometry ------------------------------------------------------------------------------

TEST(AlertLayout, CardHeightAndFrames) {
  // The optional numbers are inputs: the message's line height, the alternate title's width and
  // the checkbox's line height, with an empty one meaning that the card lacks the part. The frames
  // are the expected results, with y counted upwards from the card's bottom. The fixed 75 in the
  // heights is 30 below the buttons, 15 between buttons and body, and 30 above the body.
  struct Case {
    const char* name;
    std::optional<double> message, alternate, checkboxLine;
    double height;  // body 40, buttons 19, message field 24, checkbox 22
    std::optional<Rect> messageFrame;
    Rect body;
    std::optional<Rect> alternateFrame;
    std::optional<Rect> checkboxFrame;
  } cases[] = {
      // Bare: the body 15 above the buttons' top (30 + 19), the buttons 30 above the bottom.
      {"body only", {}, {}, {}, 40 + 19 + 75, {}, {30, 64, 340, 40}, {}, {}},
      {"with alternate", {}, 30, {}, 134, {}, {30, 64, 340, 40}, Rect{256, 30, 34, 19}, {}},
      // The message: 15 below the top, its line height + 5 tall; the body 30 below it.
      {"with message",
       19,
       {},
       {},
       134 + 24 + 15,
       Rect{28, 173 - 24 - 15, 358, 24},
       {30, 134 - 40 - 30, 340, 40},
       {},
       {}},
      // The checkbox 15 below the body, its line height + 5 tall, its title's width + 20 wide.
      {"with checkbox",
       {},
       {},
       17,
       134 + 22 + 15,
       {},
       {30, 171 - 40 - 30, 340, 40},
       {},
       Rect{30, 101 - 22 - 15, 120, 22}},
  };
  for (const auto& c : cases) {
    // The metrics take finished field heights, while the layout input below takes bare line
    // heights and adds the 5 itself. Hence 24 here for a line of 19, and 22 for a line of 17.
    NPIAlertMetrics metrics{40, 19, c.message ? std::optional<double>(24) : std::nullopt,
                            c.checkboxLine ? std::optional<double>(22) : std::nullopt};
    const double height = alertCardHeight(metrics);
    EXPECT_EQ(height, c.height) << c.name;
    NPIAlertLayoutInput in;
    // The layout gets the height just computed, so the two functions are checked against each
    // other: if they disagreed on a gap, the frames measured from the top would shift.
    in.bounds = {400, height};
    in.bodyHeight = 40;
    in.buttonHeight = 19;
    in.defaultTitleWidth = 46;  // + 4 = 50 wide, 30 from the right: x 320
    in.messageLineHeight = c.message;
    in.alternateTitleWidth = c.alternate;
    in.checkboxLineHeight = c.checkboxLine;
    if (c.checkboxLine) in.checkboxTitleWidth = 100;
    const NPIAlertFrames f = alertLayout(in);
    // The same in each case, since the optional parts are stacked above the buttons or placed to
    // the left of this one. The alternate follows from it: 320 - 30 - 34 is 256.
    EXPECT_EQ(f.defaultButton, Rect(320, 30, 50, 19)) << c.name;
    EXPECT_EQ(f.body, c.body) << c.name;
    EXPECT_EQ(f.message, c.messageFrame) << c.name;
    EXPECT_EQ(f.alternateButton, c.alternateFrame) << c.name;
    EXPECT_EQ(f.checkbox, c.checkboxFrame) << c.name;
  }
}

// ---- The real card ---------------------------------------------------------------------------

class AlertCard : public InstallerTest {
 protected:
  // A fresh key window for each test. Its size of 600 by 420 is repeated in the centring check
  // further down.
  void SetUp() override {
    InstallerTest::SetUp();
    window = std::make_shared<NPIWindow>(Rect(100, 100, 600, 420), 0);
    window->makeKeyAndOrderFront();
  }
  // Shows the card through the window, as the flow does, and waits until it is open.
  void show(const std::shared_ptr<NPIAlertViewController>& alert) {
    // Holds the card until the next show replaces it, so it outlives a caller's local pointer.
    shown = alert;
    // Each answer is appended, so the size of results tells how many answers came, not just the
    // last one.
    window->beginPopupView(alert->view(),
                           [this](const foundation::Dictionary& info) { results.push_back(info); });
    // Waits for the popup to be in place, because press and the focus checks go through
    // popupWindow. A failure here returns from show only, not from the test that called it.
    ASSERT_TRUE(runUntil([&] { return window->popupView() == alert->view(); }));
  }
  // Goes straight to the popup's window, so a card must be open when this is called.
  void press(unsigned short key) { window->popupWindow()->sendEvent(kit::Event::keyDown(key)); }
  std::shared_ptr<NPIAlertViewController> shown;
  std::vector<foundation::Dictionary> results;
};

// The two cards differ only in the title, so the difference between their heights is exactly what
// the message adds.
TEST_F(AlertCard, SizesItselfToItsBody) {
  auto with =
      NPIAlertViewController::initWithMessageText("Title", "Body text", "Go", "Stop", std::nullopt);
  auto without =
      NPIAlertViewController::initWithMessageText({}, "Body text", "Go", "Stop", std::nullopt);
  // These attributes must match the card's own body style: a change of font, line spacing or
  // wrapping there has to be repeated here, or the measured height no longer agrees.
  kit::TextAttributes body;
  body.font = NPIFont::regular14();
  body.paragraphStyle =
      kit::ParagraphStyle{kit::TextAlignment::natural, 6, kit::LineBreakMode::byWordWrapping};
  // The card is 400 wide with 30 kept free on each side, which leaves 340 for the text, as in the
  // geometry table.
  const double measured = HeightCalculate::heightWithString("Body text", body, 400 - 60);
  EXPECT_DOUBLE_EQ(without->informativeTextFieldHeight(), measured);
  // A button is its font's line height plus 2 tall. The 75 added below is the same sum of gaps as
  // in the geometry table.
  const double buttons = NPIFont::medium14()->defaultLineHeight() + 2;
  EXPECT_DOUBLE_EQ(without->view()->frame().height(), measured + buttons + 75);
  EXPECT_DOUBLE_EQ(with->view()->frame().height() - without->view()->frame().height(),
                   with->messageTextField()->frame().height() + 15);
  EXPECT_TRUE(without->messageTextField()->isHidden());
  EXPECT_TRUE(without->additionalCheckbox()->isHidden());

  // A long body wraps at the card's width and grows the card by its extra lines.
  std::string longBody;
  // Thirty repeats make 450 characters, far more than one line at this width holds.
  for (int i = 0; i < 30; ++i) longBody += "wrapping words ";
  auto tall = NPIAlertViewController::initWithMessageText({}, longBody, {}, {}, {});
  EXPECT_GT(tall->informativeTextFieldHeight(), 3 * measured);
  // The same formula as for the short body, so the extra height comes from the text alone.
  EXPECT_DOUBLE_EQ(tall->view()->frame().height(),
                   tall->informativeTextFieldHeight() + buttons + 75);
  EXPECT_EQ(tall->informativeTextView()->defaultParagraphStyle().lineSpacing, 6);
}

// Frames are read only after show, since the parts are placed when the card appears. The checks
// follow the chain of dependence: the default button hangs on the right edge, the alternate on the
// default, and the body on the buttons' top.
TEST_F(AlertCard, PartsTakeTheirPlacesOnAppearing) {
  auto alert = NPIAlertViewController::initWithMessageText({}, "Body", "Resume", "Quit", {});
  show(alert);
  const Rect card = alert->view()->bounds();
  const Rect def = alert->defaultButton()->frame(), alt = alert->alternateButton()->frame();
  EXPECT_EQ(def.maxX(), card.width() - 30);
  EXPECT_EQ(def.y(), 30);
  EXPECT_DOUBLE_EQ(def.width(), NPIFont::medium14()->widthOfString("Resume") + 4);
  EXPECT_EQ(alt.maxX(), def.x() - 30);
  EXPECT_EQ(alt.y(), 30);
  const Rect body = alert->informativeTextView()->frame();
  EXPECT_EQ(body.y(), def.maxY() + 15);
  // Without a message the body reaches up to 30 below the card's top, so its height is whatever
  // the card's height leaves between the two gaps.
  EXPECT_EQ(body.maxY(), card.height() - 30);
  EXPECT_EQ(body.x(), 30);
  EXPECT_EQ(body.width(), card.width() - 60);
  // Centred in the window, on the mask, with round corners.
  EXPECT_EQ(alert->view()->frame().origin,
            NPIWindow::popupOrigin({600, 420}, alert->view()->frame().size));
  EXPECT_EQ(*alert->defaultButton()->font(), *NPIFont::medium14());
  EXPECT_EQ(*alert->alternateButton()->font(), *NPIFont::medium14());
}

// Empty button texts are not shown as blank buttons: the default falls back to the localised OK
// and the alternate is hidden. The button's width must follow the fallback title, not the empty
// one.
TEST_F(AlertCard, WithoutTextsTheDefaultReadsOKAndStandsAlone) {
  auto alert = NPIAlertViewController::initWithMessageText({}, "Body", {}, {}, {});
  show(alert);
  EXPECT_EQ(alert->defaultButton()->title(), NPLocalizedString("IDS_OK"));
  EXPECT_TRUE(alert->alternateButton()->isHidden());
  EXPECT_DOUBLE_EQ(alert->defaultButton()->frame().width(),
                   NPIFont::medium14()->widthOfString(NPLocalizedString("IDS_OK")) + 4);
  EXPECT_EQ(alert->defaultButton()->frame().maxX(), 400 - 30);
  press(kit::KeyCode::escape);  // a single answer: both keys give it
  // Checked directly after the key, with no wait on the run loop, unlike the clicks in other
  // tests. The assertion also guards the index below.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].string("Response"), "DefaultButtonClicked");
}

TEST_F(AlertCard, CheckboxTogglesItsImageAndStaysOutOfTheResult) {
  auto alert = NPIAlertViewController::initWithMessageText("Message", "Body", "Yes", "No",
                                                           "Don't ask again");
  show(alert);
  auto& box = *alert->additionalCheckbox();
  EXPECT_FALSE(box.isHidden());
  // The card puts three spaces in front of the caller's text, so the title differs from what was
  // passed in.
  EXPECT_EQ(box.title(), "   Don't ask again");
  EXPECT_EQ(box.image()->name(), "CheckboxUnchecked");
  // With y counted upwards, the box's top edge lies 15 below the body's bottom edge.
  EXPECT_EQ(box.frame().maxY(), alert->informativeTextView()->frame().y() - 15);
  box.performClick();
  EXPECT_TRUE(alert->additionalCheckboxChecked());
  EXPECT_EQ(box.image()->name(), "CheckboxChecked");
  box.performClick();
  EXPECT_FALSE(alert->additionalCheckboxChecked());
  EXPECT_EQ(box.image()->name(), "CheckboxUnchecked");
  // The third click leaves the box checked when the card is answered; otherwise the result could
  // not show that the checked state is left out.
  box.performClick();
  alert->defaultButton()->performClick();
  // An answer given by a click is waited for on the run loop rather than expected at once.
  ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
  // Compares the whole dictionary, so an added key for the checkbox would fail here.
  EXPECT_EQ(results[0], (foundation::Dictionary{{"Response", "DefaultButtonClicked"}}));
  EXPECT_TRUE(alert->additionalCheckboxChecked()) << "the caller reads it from the card";
}

// The exit-or-not question: resume is the default button and has the focus first. Return
// presses the default button wherever the focus is, space the focused one, Escape resumes.
TEST_F(AlertCard, KeysOfTheExitQuestion) {
  using kit::KeyCode::escape, kit::KeyCode::keypadEnter, kit::KeyCode::returnKey,
      kit::KeyCode::space, kit::KeyCode::tab;
  struct Case {
    std::vector<unsigned short> keys;
    const char* response;
  } cases[] = {
      {{escape}, "DefaultButtonClicked"},
      {{returnKey}, "DefaultButtonClicked"},
      {{keypadEnter}, "DefaultButtonClicked"},
      {{space}, "DefaultButtonClicked"},
      {{tab, returnKey}, "DefaultButtonClicked"},  // the focus on quit: Return still resumes
      {{tab, escape}, "DefaultButtonClicked"},
      {{tab, space}, "AlternateButtonClicked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    results.clear();
    auto alert = NPIAlertViewController::initWithTexts(exitOrNotAlertTexts());
    show(alert);
    EXPECT_EQ(window->popupWindow()->firstResponder(), alert->defaultButton().get());
    EXPECT_EQ(alert->defaultButton()->title(), NPLocalizedString("IDS_INSTALLER_RESUME"));
    press(kit::KeyCode::a);  // any other key answers nothing
    EXPECT_TRUE(results.empty());
    for (unsigned short key : c.keys) press(key);
    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].string("Response"), c.response);
    EXPECT_EQ(window->popupView(), nullptr);
  }
}

TEST_F(AlertCard, TabWalksTheAnswersAndSpacePressesTheFocusedOne) {
  auto alert = NPIAlertViewController::initWithTexts(exitOrNotAlertTexts());
  show(alert);
  // The focus starts on the default button, so one Tab is enough to reach the alternate.
  press(kit::KeyCode::tab);
  EXPECT_EQ(window->popupWindow()->firstResponder(), alert->alternateButton().get());
  // Space acts on whichever button has the focus, unlike Escape and Return, which have fixed
  // answers. It is waited for like a click.
  press(kit::KeyCode::space);
  ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
  EXPECT_EQ(results[0].string("Response"), "AlternateButtonClicked");
}

// ---- The main view's side --------------------------------------------------------------------

class MainViewButtons : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    makeInstallerWindow();
  }
};

// Titles too wide for 150 points are cut and offered as the tooltip; the rest keep theirs.
TEST_F(MainViewButtons, WideTitleIsCutAndBecomesTheTooltip) {
  const auto& ui = controller->elements();
  const std::string wide = "Continue with the installation of everything";
  ui.continueButton->setTitle(wide);
  // Called by hand so that the frames and the tooltip reflect the new title before they are
  // checked.
  controller->viewDidLayout();
  EXPECT_EQ(ui.continueButton->frame().width(), 150);
  EXPECT_EQ(ui.continueButton->toolTip(), wide);
  EXPECT_FALSE(ui.cancelButton->toolTip());
  // The pair is centred in the 600 wide view: 600 - 150 - 130 - 24 leaves 296, so cancel starts at
  // 148 and ends at 278, and continue starts 24 further on, at 302. That leaves 148 on the right
  // as well.
  EXPECT_EQ(ui.cancelButton->frame().x(), (600 - 150 - 130 - 24) / 2.0);
  EXPECT_EQ(ui.continueButton->frame().x(), ui.cancelButton->frame().maxX() + 24);
  // A later, shorter title keeps the tooltip once set.
  ui.continueButton->setTitle("Go");
  controller->viewDidLayout();
  // The width does shrink again, to the same 130 as cancel, so only the tooltip outlasts the wide
  // title.
  EXPECT_EQ(ui.continueButton->frame().width(), 130);
  EXPECT_EQ(ui.continueButton->toolTip(), wide);
}

// The change count serves as the probe: if the second viewDidAppear had registered another
// observer, a single post would count twice.
TEST_F(MainViewButtons, FollowsFocusReportsFromAppearingToDisappearing) {
  EXPECT_TRUE(controller->isObservingFirstResponderChanges());
  controller->viewDidAppear();  // appearing again registers nothing more
  auto& center = foundation::NotificationCenter::defaultCenter();
  center.post(NPIWindow::kFirstResponderChangedNotification);
  EXPECT_EQ(controller->firstResponderChangeCount(), 1);
  // Taking the window off the screen is what ends the observation here; the post after it must
  // leave the count at 1.
  window->orderOut();
  EXPECT_FALSE(controller->isObservingFirstResponderChanges());
  center.post(NPIWindow::kFirstResponderChangedNotification);
  EXPECT_EQ(controller->firstResponderChangeCount(), 1);
}

}  // namespace
}  // namespace installertest
