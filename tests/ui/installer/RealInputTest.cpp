// The installer window under a real pointer and keyboard: an X server (Xvfb), xdotool moving the
// pointer, clicking and pressing keys, the screen read back as it shows. Each test is a user's
// path: ticking the license box, asking to quit and answering from the keyboard, closing the
// window when all is done, dragging the window by its background.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Installer/Controllers/NPIAlertViewController.h"
#include "Installer/NPPopupWindow.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Screen.h"
#include "tests/support/PixelMatch.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/installer/InstallerFixture.h"

namespace installertest {
namespace {

using kit::Point;
using kit::Rect;

::testing::AssertionResult near(std::optional<kit::Color> actual, kit::Color expected,
                                double tolerance = 0.05) {
  return testsupport::pixelNear(actual, expected, tolerance);
}

class RealInput : public InstallerTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (see with-x-server)";
    if (testsupport::run("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    InstallerTest::SetUp();
    makeInstallerWindow();
    window->setFrameOrigin({200, 200});
    pointerToScreen({5, 5});
    ASSERT_TRUE(runUntil([&] { return window->isKeyWindow(); }, 5));
    app().runFor(0.3);  // mapped and drawn
  }

  const NPIMainView& ui() const { return controller->elements(); }
  std::string xCoordinates(Point screen) {
    const double height = kit::Screen::screens().front()->frame().height();
    return std::to_string(static_cast<int>(screen.x)) + " " +
           std::to_string(static_cast<int>(height - screen.y));
  }
  void xdotool(const std::string& args) {
    ASSERT_EQ(testsupport::run("xdotool " + args), 0) << args;
  }
  void pointerToScreen(Point p) {
    xdotool("mousemove " + xCoordinates(p));
    app().runFor(0.05);
  }
  Point centreOnScreen(kit::View& view) {
    return view.window()->convertPointToScreen(
        view.convertPointToView({view.bounds().midX(), view.bounds().midY()}, nullptr));
  }
  void click(kit::View& view) {
    pointerToScreen(window->convertPointToScreen({20, 20}));
    pointerToScreen(centreOnScreen(view));
    xdotool("click 1");
    app().runFor(0.2);
  }
  // Gives the X input focus to the installer window (there is no window manager to do it).
  void focusWindow() {
    pointerToScreen(window->convertPointToScreen({20, 200}));
    std::string out;
    ASSERT_EQ(testsupport::run("xdotool getmouselocation --shell", &out), 0);
    const auto at = out.find("WINDOW=");
    ASSERT_NE(at, std::string::npos) << out;
    xdotool("windowfocus " + out.substr(at + 7, out.find('\n', at) - at - 7));
    app().runFor(0.2);
  }
  std::optional<kit::Color> screenPixel(Point inWindow) {
    const Point p = window->convertPointToScreen(inWindow);
    auto shot = kit::Screen::captureImage({p.x, p.y, 1, 1});
    return shot ? shot->colorAt({0.5, 0.5}) : std::nullopt;
  }
  bool cardOpen() { return window->popupView() != nullptr; }
};

TEST_F(RealInput, TickingTheBoxEnablesContinueAndUntickingDisablesIt) {
  advanceToLicense();
  app().runFor(0.2);
  ASSERT_FALSE(ui().continueButton->isEnabled());
  click(*ui().licenseAgreementCheckbox);
  ASSERT_TRUE(runUntil([&] { return ui().continueButton->isEnabled(); }));
  EXPECT_TRUE(ui().licenseAgreementCheckbox->checked());
  click(*ui().licenseAgreementCheckbox);
  ASSERT_TRUE(runUntil([&] { return !ui().continueButton->isEnabled(); }));
  EXPECT_FALSE(ui().licenseAgreementCheckbox->checked());
  // Disabled, continue takes no click.
  click(*ui().continueButton);
  EXPECT_EQ(engine->appChecks.size(), 1u);
  click(*ui().licenseAgreementCheckbox);
  click(*ui().continueButton);
  ASSERT_TRUE(runUntil([&] { return engine->appChecks.size() == 2u; }));
}

TEST_F(RealInput, CancelAsksOverTheBlurredMaskEscapeResumesReturnQuits) {
  advanceToLicense();
  app().runFor(0.2);
  const Point margin{20, 200};  // white background beside the card
  EXPECT_TRUE(near(screenPixel(margin), kit::Color::whiteColor()));
  // Just beside the continue button's left edge (outside the card): white while sharp, tinted by
  // the button's blue once blurred.
  const kit::Rect button = ui().continueButton->frame();
  const Point besideMark{button.x() - 1.5, button.midY()};
  EXPECT_TRUE(near(screenPixel(besideMark), kit::Color::whiteColor()));
  focusWindow();
  window->resetPaintStatistics();
  click(*ui().cancelButton);
  ASSERT_TRUE(runUntil([&] { return cardOpen(); }));
  app().runFor(0.2);
  // The content shows through the mask blurred and 15 % darker; the card itself is white.
  EXPECT_GT(window->paintStatistics().backdropBlurCount, 0u);
  EXPECT_TRUE(near(screenPixel(margin), kit::Color{0.85, 0.85, 0.85, 1}, 0.03));
  const auto blurred = screenPixel(besideMark);
  ASSERT_TRUE(blurred);
  const auto tinted = screenPixel(margin);
  ASSERT_TRUE(tinted);
  EXPECT_LT(blurred->red, tinted->red - 0.04) << "the button's blue spreads under the blur";
  const Rect card = window->popupView()->frame();
  EXPECT_TRUE(near(screenPixel({card.midX(), card.maxY() - 10}), kit::Color::whiteColor()));
  if (auto shot = kit::Screen::captureImage(window->frame()))
    shot->writePNG(testsupport::resultsDir() + "/installer-exit-question-live.png");
  // The focus is on resume; a click beside the card changes nothing.
  auto alert = controller->openAlerts().front();
  EXPECT_EQ(window->popupWindow()->firstResponder(), alert->defaultButton().get());
  pointerToScreen(window->convertPointToScreen(margin));
  xdotool("click 1");
  app().runFor(0.2);
  EXPECT_TRUE(cardOpen());

  xdotool("key Escape");
  ASSERT_TRUE(runUntil([&] { return !cardOpen(); }));
  EXPECT_EQ(terminations, 0);
  EXPECT_TRUE(runUntil([&] { return near(screenPixel(margin), kit::Color::whiteColor()); }, 1))
      << "the mask goes with the card";

  // Asked from the keyboard, resumed with Escape: the focus is back on cancel, so space asks
  // again.
  ASSERT_TRUE(window->makeFirstResponder(ui().cancelButton.get()));
  xdotool("key space");
  ASSERT_TRUE(runUntil([&] { return cardOpen(); }));
  app().runFor(0.1);
  xdotool("key Escape");
  ASSERT_TRUE(runUntil([&] { return !cardOpen(); }));
  EXPECT_EQ(window->firstResponder(), ui().cancelButton.get());
  xdotool("key space");
  ASSERT_TRUE(runUntil([&] { return cardOpen(); })) << "space on cancel asks again";
  app().runFor(0.1);
  xdotool("key Return");
  ASSERT_TRUE(runUntil([&] { return terminations == 1; }));
  EXPECT_FALSE(cardOpen());
}

TEST_F(RealInput, CloseButtonWhenAllIsDoneQuitsAtOnce) {
  advanceToLicense();
  ui().licenseAgreementCheckbox->performClick();
  ui().continueButton->performClick();
  ASSERT_TRUE(runUntil([&] { return engine->appChecks.size() == 2u; }));
  engine->finishAppCheck(oneSection());
  ASSERT_EQ(engine->updateRuns.size(), 1u);
  engine->reportUpdateRun(0.5, "Installing");
  engine->finishUpdateRun(nullptr);
  ASSERT_EQ(controller->flow().updateStep(), NPUpdateStep(7));
  app().runFor(0.2);
  ASSERT_FALSE(ui().closeButton->isHiddenOrHasHiddenAncestor());
  click(*ui().closeButton);
  ASSERT_TRUE(runUntil([&] { return terminations == 1; }));
  EXPECT_FALSE(cardOpen()) << "nothing is left to lose: no question";
}

TEST_F(RealInput, DraggingTheBackgroundMovesTheWindow) {
  const Point start = window->frame().origin;
  const Point grab = window->convertPointToScreen({20, 200});
  pointerToScreen(grab);
  xdotool("mousedown 1");
  for (int step = 1; step <= 4; ++step) pointerToScreen({grab.x + 15 * step, grab.y - 10 * step});
  xdotool("mouseup 1");
  ASSERT_TRUE(runUntil([&] { return window->frame().origin != start; }));
  app().runFor(0.1);
  EXPECT_EQ(window->frame().origin, (Point{start.x + 60, start.y - 40}));
  // A drag that starts on a control moves nothing.
  const Point moved = window->frame().origin;
  advanceToLicense();
  app().runFor(0.2);
  const Point onButton = centreOnScreen(*ui().cancelButton);
  pointerToScreen(onButton);
  xdotool("mousedown 1");
  pointerToScreen({onButton.x + 40, onButton.y + 40});
  xdotool("mouseup 1");
  app().runFor(0.2);
  EXPECT_EQ(window->frame().origin, moved);
}

}  // namespace
}  // namespace installertest
