// The installer window under a real pointer and keyboard: an X server (Xvfb), xdotool moving the
// pointer, clicking and pressing keys, the screen read back as it shows. Each test is a user's
// path: ticking the license box, asking to quit and answering from the keyboard, what Return,
// space, Escape and Ctrl+Q do on each screen and on the card, closing the window when all is
// done, dragging the window by its background, the checking indicator frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Installer/Controllers/ViewControllers/NPIAlertViewController.h"
#include "Installer/Interface/NPIMainInterface.h"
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
    // The installer's own menu, for its Ctrl+Q.
    app().setMainMenu(NPIMainInterface::makeApplicationMenu(window));
    window->setFrameOrigin({200, 200});
    pointerToScreen({5, 5});
    ASSERT_TRUE(runUntil([&] { return window->isKeyWindow(); }, 5));
    app().runFor(0.3);  // mapped and drawn
  }
  void TearDown() override {
    app().setMainMenu(nullptr);
    InstallerTest::TearDown();
  }
  void press(const std::string& key) {
    xdotool("key " + key);
    app().runFor(0.25);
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
  void focusWindow() { giveWindowTheInputFocus(); }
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

TEST_F(RealInput, CancelAsksOverTheBlurredMaskEscapeResumesQuitTakesItsButton) {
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
  // Return presses the default button, resume, where the focus ring is too.
  xdotool("key Return");
  ASSERT_TRUE(runUntil([&] { return !cardOpen(); }));
  EXPECT_EQ(terminations, 0);
  xdotool("key space");
  ASSERT_TRUE(runUntil([&] { return cardOpen(); }));
  app().runFor(0.1);
  // Quitting takes the quit button: Tab to it, then space.
  xdotool("key Tab");
  app().runFor(0.1);
  xdotool("key space");
  ASSERT_TRUE(runUntil([&] { return terminations == 1; }));
  EXPECT_FALSE(cardOpen());
}

// The user leaves for another program while asked and comes back: the card still has the
// keyboard (its window is the modal one), so Return resumes.
TEST_F(RealInput, TheCardKeepsTheKeyboardAfterTheUserWasAway) {
  if (testsupport::run("command -v xmessage >/dev/null") != 0) GTEST_SKIP() << "needs xmessage";
  advanceToLicense();
  app().runFor(0.2);
  focusWindow();
  ui().cancelButton->performClick();
  ASSERT_TRUE(runUntil([&] { return cardOpen(); }));
  ASSERT_TRUE(runUntil([&] { return !window->isPopupFading(); }));
  // Another program takes the focus, long enough for the installer to count as inactive.
  std::string pid;
  ASSERT_EQ(testsupport::run("xmessage -name corvane-other -geometry 200x80+900+10 other "
                             ">/dev/null 2>&1 & echo $!",
                             &pid),
            0);
  struct Ender {
    std::string pid;
    ~Ender() { testsupport::run("kill " + pid + " 2>/dev/null"); }
  } ender{pid.substr(0, pid.find('\n'))};
  xdotool("search --sync --onlyvisible --classname corvane-other windowfocus --sync");
  ASSERT_TRUE(runUntil([&] { return !app().isActive(); }, 5)) << "the installer stayed active";
  focusWindow();
  ASSERT_TRUE(runUntil([&] { return app().isActive(); }, 5));
  EXPECT_EQ(app().keyWindow(), window->popupWindow().get()) << "the card keeps the keys";
  press("Return");
  EXPECT_TRUE(runUntil([&] { return !cardOpen(); })) << "Return resumes";
  EXPECT_EQ(terminations, 0);
}

// What each key does on each screen, pressed with the focus where the screen leaves it (on the
// window: no control focused). Return presses the default button where one is shown and
// enabled, Escape belongs to the card, and Ctrl+Q is the close button's path: it asks while
// anything is left to lose and ends at once when all is done.
TEST_F(RealInput, ReturnSpaceEscapeAndCtrlQOnEachScreen) {
  enum class Screen { Waiting, ConnectionError, License, LicenseTicked, Downloading, Complete };
  enum class Effect { Nothing, Asks, Continues, Quits };
  struct Case {
    Screen screen;
    const char* name;
    Effect returnKey, space, escape, ctrlQ;
  };
  const Case cases[] = {
      {Screen::Waiting, "waiting", Effect::Nothing, Effect::Nothing, Effect::Nothing, Effect::Asks},
      {Screen::ConnectionError, "connection error", Effect::Nothing, Effect::Nothing,
       Effect::Nothing, Effect::Asks},
      {Screen::License, "license", Effect::Nothing, Effect::Nothing, Effect::Nothing,
       Effect::Asks},
      {Screen::LicenseTicked, "license accepted", Effect::Continues, Effect::Nothing,
       Effect::Nothing, Effect::Asks},
      {Screen::Downloading, "downloading", Effect::Nothing, Effect::Nothing, Effect::Nothing,
       Effect::Asks},
      {Screen::Complete, "complete", Effect::Nothing, Effect::Nothing, Effect::Nothing,
       Effect::Quits},
  };
  auto showScreen = [&](Screen screen) {
    controller.reset();
    window->close();
    app().setMainMenu(nullptr);
    app().runFor(0.05);
    makeInstallerWindow();
    app().setMainMenu(NPIMainInterface::makeApplicationMenu(window));
    window->setFrameOrigin({200, 200});
    terminations = 0;
    switch (screen) {
      case Screen::Waiting:
        break;
      case Screen::ConnectionError:
        postReachable(false);
        break;
      case Screen::License:
      case Screen::LicenseTicked:
        advanceToLicense();
        if (screen == Screen::LicenseTicked) ui().licenseAgreementCheckbox->performClick();
        break;
      case Screen::Downloading:
      case Screen::Complete:
        advanceToLicense();
        ui().licenseAgreementCheckbox->performClick();
        ui().continueButton->performClick();
        engine->finishAppCheck(oneSection());
        engine->reportUpdateRun(0.4f, "Downloading");
        if (screen == Screen::Complete) engine->finishUpdateRun(nullptr);
        break;
    }
    app().runFor(0.2);
    focusWindow();
    ASSERT_EQ(window->firstResponder(), window.get());
  };
  const std::pair<const char*, Effect Case::*> keys[] = {{"Return", &Case::returnKey},
                                                         {"space", &Case::space},
                                                         {"Escape", &Case::escape},
                                                         {"ctrl+q", &Case::ctrlQ}};
  for (const Case& c : cases) {
    for (const auto& [key, effect] : keys) {
      SCOPED_TRACE(std::string(c.name) + ", " + key);
      showScreen(c.screen);
      if (HasFatalFailure()) return;
      const std::size_t checks = engine->appChecks.size();
      press(key);
      switch (c.*effect) {
        case Effect::Nothing:
          EXPECT_FALSE(cardOpen());
          EXPECT_EQ(terminations, 0);
          EXPECT_EQ(engine->appChecks.size(), checks);
          break;
        case Effect::Asks:
          EXPECT_TRUE(runUntil([&] { return cardOpen(); }));
          EXPECT_EQ(terminations, 0);
          press("Escape");
          EXPECT_TRUE(runUntil([&] { return !cardOpen(); }));
          break;
        case Effect::Continues:
          EXPECT_EQ(engine->appChecks.size(), checks + 1);
          EXPECT_FALSE(cardOpen());
          break;
        case Effect::Quits:
          EXPECT_TRUE(runUntil([&] { return terminations == 1; }));
          EXPECT_FALSE(cardOpen());
          break;
      }
    }
  }
}

// On the card: the focus starts on resume, the default button. Return presses the default
// button and space the focused one, so after Tab to quit they part; Escape and Ctrl+Q never
// quit.
TEST_F(RealInput, KeysOnTheExitQuestion) {
  struct Case {
    std::vector<std::string> keys;
    bool quits;
  };
  const Case cases[] = {
      {{"Return"}, false},        {{"KP_Enter"}, false},     {{"space"}, false},
      {{"Escape"}, false},        {{"Tab", "Return"}, false}, {{"Tab", "space"}, true},
      {{"Tab", "Escape"}, false},
  };
  advanceToLicense();
  app().runFor(0.2);
  focusWindow();
  for (const Case& c : cases) {
    std::string name;
    for (const auto& k : c.keys) name += k + " ";
    SCOPED_TRACE(name);
    terminations = 0;
    ui().cancelButton->performClick();
    ASSERT_TRUE(runUntil([&] { return cardOpen(); }));
    app().runFor(0.1);
    auto alert = controller->openAlerts().front();
    ASSERT_EQ(window->popupWindow()->firstResponder(), alert->defaultButton().get());
    // Ctrl+Q while asked changes nothing: the question is open already.
    press("ctrl+q");
    EXPECT_TRUE(cardOpen());
    EXPECT_EQ(window->waitingPopupCount(), 0u);
    for (const auto& key : c.keys) press(key);
    ASSERT_TRUE(runUntil([&] { return !cardOpen(); }));
    EXPECT_EQ(terminations, c.quits ? 1 : 0);
  }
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

// The indicator turns without a blink: over two seconds of the connection screen, sampled far
// more often than its frames change, the screen shows the indicator every time, and every
// frame image of the cycle comes round.
TEST_F(RealInput, TheCheckingIndicatorShowsInEveryFrame) {
  postReachable(false);
  kit::View& indicator = *ui().checkingIndicator;
  ASSERT_FALSE(indicator.isHiddenOrHasHiddenAncestor());
  const Rect onScreen =
      window->convertRectToScreen(indicator.convertRectToView(indicator.bounds(), nullptr));
  app().runFor(0.1);
  std::set<std::string> names;
  std::set<std::vector<int>> looks;
  std::vector<std::string> blank;
  int samples = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    app().runFor(0.008);
    const auto name = controller->checkingIndicatorImageName();
    names.insert(name.value_or("(none)"));
    auto shot = kit::Screen::captureImage(onScreen);
    ASSERT_TRUE(shot);
    std::vector<int> look;
    for (double y = 0.5; y < onScreen.height(); y += 1)
      for (double x = 0.5; x < onScreen.width(); x += 1)
        if (auto c = shot->colorAt({x, y}); c && std::min({c->red, c->green, c->blue}) < 0.8)
          look.push_back(int(y) * 1000 + int(x));
    ++samples;
    if (look.empty()) blank.push_back(name.value_or("(none)"));
    looks.insert(look);
  }
  EXPECT_TRUE(blank.empty()) << blank.size() << " of " << samples << " samples show no indicator, "
                             << "the first with image " << (blank.empty() ? "" : blank.front());
  EXPECT_EQ(names.count("(none)"), 0u);
  EXPECT_EQ(names.size(), std::size_t(12)) << "each frame of the cycle comes round";
  EXPECT_GT(looks.size(), 4u) << "the screen shows it turning";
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
