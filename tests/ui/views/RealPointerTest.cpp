// The component set under a real pointer and keyboard: an X server (Xvfb), xdotool moving the
// pointer, pressing the button and typing, and the gallery's live window taking the input as a
// user's would. What a user feels: the hovered look, the tooltip after a rest, clicks only on a
// release over the button, Tab and space, the mask taking the click, one tooltip at a time, the
// tooltip going when the window loses the focus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Core/View/NPButtonColors.h"
#include "Core/View/NPCheckBox.h"
#include "Core/View/NPMaskView.h"
#include "Core/View/NPPrimaryButton.h"
#include "Core/View/ToolTip/NPToolTip.h"
#include "Core/View/ToolTip/NPToolTipWindow.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Screen.h"
#include "tests/support/Sandbox.h"
#include "tools/view-gallery/NPViewGallery.h"

namespace {

using kit::Point;
using kit::Rect;

class CountingDelegate : public NPMaskViewDelegate {
 public:
  int clicks = 0;
  void maskViewDidClick(NPMaskView&) override { ++clicks; }
};

class KeyWindow : public kit::Window {
 public:
  using Window::Window;
  bool canBecomeKeyWindow() const override { return true; }
  bool canBecomeMainWindow() const override { return true; }
};

class RealPointer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (see with-x-server)";
    if (testsupport::run("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    if (!getenv("XDG_RUNTIME_DIR")) {
      const std::string runtime = testsupport::sandboxRoot() + "/runtime";
      std::filesystem::create_directories(runtime);
      chmod(runtime.c_str(), 0700);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    live = NPGalleryLiveWindow();
    live.window->makeKeyAndOrderFront();
    app().activate();
    // The pointer starts away from everything.
    pointerToScreen({5, 5});
    ASSERT_TRUE(app().runUntil([&] { return live.window->isKeyWindow(); }, 5));
    app().runFor(0.3);  // the window is mapped and drawn
    for (const char* name : {"primary", "secondary", "covered"}) {
      auto b = std::static_pointer_cast<NPButton>(item(name));
      b->setAction([this, n = std::string(name)](kit::Control&) { ++clicks[n]; });
    }
  }
  void TearDown() override {
    if (live.window) live.window->close();
    live = {};
    app().runFor(0.05);
  }

  kit::Application& app() { return kit::Application::shared(); }
  std::shared_ptr<kit::View> item(const std::string& name) {
    for (auto& i : live.items)
      if (i.name == name) return i.view;
    throw std::runtime_error("no item " + name);
  }
  // A point of a view (its bounds' coordinates) on the screen, in X's top-down pixels.
  std::string xCoordinates(Point screen) {
    const double height = kit::Screen::screens().front()->frame().height();
    return std::to_string(static_cast<int>(screen.x)) + " " +
           std::to_string(static_cast<int>(height - screen.y));
  }
  Point onScreen(kit::View& view, Point local) {
    return view.window()->convertPointToScreen(view.convertPointToView(local, nullptr));
  }
  Point centreOf(kit::View& view) {
    return onScreen(view, {view.bounds().midX(), view.bounds().midY()});
  }
  void xdotool(const std::string& args) {
    ASSERT_EQ(testsupport::run("xdotool " + args), 0) << args;
  }
  // (Without --sync: xdotool would wait for a move that a pointer already in place never makes.)
  void pointerToScreen(Point p) {
    xdotool("mousemove " + xCoordinates(p));
    app().runFor(0.05);
  }
  // Gives the X input focus to the live window (there is no window manager to do it on a click).
  void focusLiveWindow() {
    pointerToScreen(live.window->convertPointToScreen({200, 100}));
    std::string out;
    ASSERT_EQ(testsupport::run("xdotool getmouselocation --shell", &out), 0);
    const auto at = out.find("WINDOW=");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string id = out.substr(at + 7, out.find('\n', at) - at - 7);
    xdotool("windowfocus " + id);
    app().runFor(0.2);
  }
  // As a real pointer arrives: over the window's empty corner first, then onto the view.
  void pointerTo(kit::View& view) {
    pointerToScreen(live.window->convertPointToScreen({200, 100}));
    pointerToScreen(centreOf(view));
  }
  bool waitFor(const std::function<bool()>& predicate, double seconds = 3) {
    return app().runUntil(predicate, seconds);
  }
  // The live window's pixel under a point of a view.
  std::optional<kit::Color> pixel(kit::View& view, Point local) {
    auto image = live.window->renderToImage();
    return image->colorAt(view.convertPointToView(local, nullptr));
  }
  static bool near(std::optional<kit::Color> c, kit::Color e) {
    return c && std::abs(c->red - e.red) < 0.05 && std::abs(c->green - e.green) < 0.05 &&
           std::abs(c->blue - e.blue) < 0.05;
  }
  static int visibleToolTipWindows() {
    int n = 0;
    for (auto& w : kit::Application::shared().windows())
      if (std::dynamic_pointer_cast<NPToolTipWindow>(w) && w->isVisible()) ++n;
    return n;
  }

  NPGalleryLive live;
  std::map<std::string, int> clicks;
};

TEST_F(RealPointer, HoverShowsTheHoveredLook) {
  auto primary = std::static_pointer_cast<NPButton>(item("primary"));
  EXPECT_TRUE(near(pixel(*primary, {6, 18}), NPButtonColors::blue()));
  pointerTo(*primary);
  ASSERT_TRUE(waitFor([&] { return primary->flag() & NPButtonState::hovered; }));
  EXPECT_TRUE(near(pixel(*primary, {6, 18}), NPButtonColors::brightBlue()));
  pointerToScreen({5, 5});
  ASSERT_TRUE(waitFor([&] { return !(primary->flag() & NPButtonState::hovered); }));
  EXPECT_TRUE(near(pixel(*primary, {6, 18}), NPButtonColors::blue()));
}

TEST_F(RealPointer, RestingShowsTheTooltipAndMovingAwayClosesIt) {
  auto primary = std::static_pointer_cast<NPButton>(item("primary"));
  // The rest is timed from before the pointer reaches the button, so that however late this
  // process sees it arrive, the tip cannot show sooner than the delay after it.
  pointerToScreen(live.window->convertPointToScreen({200, 100}));
  const auto start = std::chrono::steady_clock::now();
  pointerToScreen(centreOf(*primary));
  ASSERT_TRUE(waitFor([&] { return primary->shownToolTip() != nullptr; }, 4));
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, NPButton::kToolTipDelay - 0.05);
  auto tipWindow = primary->shownToolTip()->window();
  EXPECT_TRUE(tipWindow->isVisible());
  EXPECT_EQ(tipWindow->parentWindow(), live.window.get());
  // The tip points at the button from just below it.
  const Point tip = tipWindow->frame().origin + tipWindow->toolTipContentView()->anchorPoint();
  const Point bottom = onScreen(*primary, {primary->bounds().midX(), 0});
  EXPECT_EQ(tip, (Point{bottom.x, bottom.y - 2}));
  // What the screen shows: the bubble's fill just below the tip, over the window.
  ASSERT_TRUE(waitFor([&] {
    auto shot = kit::Screen::captureImage(tipWindow->frame());
    return shot && near(shot->colorAt({tipWindow->frame().width() / 2,
                                       tipWindow->toolTipContentView()->anchorPoint().y - 10}),
                        tipWindow->toolTipContentView()->backgroundColor());
  })) << "the bubble is on the screen";
  if (auto shot = kit::Screen::captureImage(live.window->frame()))
    shot->writePNG(testsupport::resultsDir() + "/live-tooltip.png");
  pointerToScreen({5, 5});
  ASSERT_TRUE(waitFor([&] { return !tipWindow->isVisible(); }));
  EXPECT_EQ(primary->shownToolTip(), nullptr);
}

TEST_F(RealPointer, PressDragOutAndReleaseDeliversNoClick) {
  auto primary = item("primary");
  pointerTo(*primary);
  xdotool("mousedown 1");
  pointerToScreen(onScreen(*primary, {-60, -60}));
  xdotool("mouseup 1");
  app().runFor(0.4);
  EXPECT_EQ(clicks["primary"], 0);
}

TEST_F(RealPointer, PressAndReleaseInsideDeliversExactlyOne) {
  auto primary = std::static_pointer_cast<NPButton>(item("primary"));
  pointerTo(*primary);
  xdotool("click 1");
  ASSERT_TRUE(waitFor([&] { return clicks["primary"] > 0; }));
  app().runFor(0.3);
  EXPECT_EQ(clicks["primary"], 1);
  EXPECT_FALSE(primary->flag() & NPButtonState::hovered) << "active look after the click";
}

TEST_F(RealPointer, TabShowsTheFocusRingAndSpaceClicks) {
  // Tab goes top to bottom, then left to right: the first stop is the topmost control.
  const auto loop = live.window->keyViewLoop();
  ASSERT_FALSE(loop.empty());
  auto* first = dynamic_cast<NPButton*>(loop.front());
  ASSERT_TRUE(first);
  int firstClicks = 0;
  first->setAction([&](kit::Control&) { ++firstClicks; });
  focusLiveWindow();
  xdotool("key Tab");
  ASSERT_TRUE(waitFor([&] { return first->flag() & NPButtonState::focused; }));
  const double midY = first->bounds().midY();
  EXPECT_TRUE(near(pixel(*first, {-1, midY}), kit::Color{1, 0, 0, 1})) << "the red ring";
  xdotool("key space");
  ASSERT_TRUE(waitFor([&] { return firstClicks == 1; }));
  xdotool("key Tab");
  ASSERT_TRUE(waitFor([&] { return !(first->flag() & NPButtonState::focused); }));
  EXPECT_FALSE(near(pixel(*first, {-1, midY}), kit::Color{1, 0, 0, 1}));
}

TEST_F(RealPointer, AClickOnTheMaskReachesItsDelegateAndNothingUnderIt) {
  auto mask = std::static_pointer_cast<NPMaskView>(item("mask"));
  auto delegate = std::make_shared<CountingDelegate>();
  mask->setDelegate(delegate);
  const Point origin = live.window->frame().origin;
  pointerTo(*item("covered"));
  xdotool("click 1");
  ASSERT_TRUE(waitFor([&] { return delegate->clicks == 1; }));
  app().runFor(0.3);
  EXPECT_EQ(clicks["covered"], 0);
  EXPECT_EQ(live.window->frame().origin, origin);
}

TEST_F(RealPointer, ASecondTooltipReplacesTheFirst) {
  auto primary = std::static_pointer_cast<NPButton>(item("primary"));
  pointerTo(*primary);
  ASSERT_TRUE(waitFor([&] { return primary->shownToolTip() != nullptr; }, 4));
  auto first = primary->shownToolTip()->window();
  auto second = NPToolTip::initWithToolTip("A second tooltip");
  second->displayToolTipInWindow(live.window.get(), {500, 100});
  EXPECT_TRUE(second->window()->isVisible());
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(visibleToolTipWindows(), 1);
}

TEST_F(RealPointer, FocusLossOfTheWindowClosesTheTooltip) {
  auto primary = std::static_pointer_cast<NPButton>(item("primary"));
  const Rect f = live.window->frame();
  auto other = std::make_shared<KeyWindow>(Rect(f.maxX() + 40, f.y(), 200, 150),
                                           kit::WindowStyleMask::titled);
  other->orderFront();
  app().runFor(0.2);
  pointerTo(*primary);
  ASSERT_TRUE(waitFor([&] { return primary->shownToolTip() != nullptr; }, 4));
  auto tipWindow = primary->shownToolTip()->window();
  // The user clicks into the other window: this one stops being the key window.
  pointerToScreen({f.maxX() + 140, f.y() + 75});
  xdotool("click 1");
  ASSERT_TRUE(waitFor([&] { return other->isKeyWindow(); }));
  EXPECT_TRUE(waitFor([&] { return !tipWindow->isVisible(); }));
  other->close();
}

}  // namespace
