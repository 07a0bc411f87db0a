// The pointer as a user moves it, on a real X server: a button-sized view hears the pointer
// enter and leave (also when it leaves the window or the application stops being active),
// shows its cursor, and draws only itself for the hovered look; at rest nothing wakes the
// application.
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/TrackingArea.h"
#include "tests/ui/kit/X11Support.h"

namespace kittest {
namespace {

using kit::Point;
using kit::Rect;

class HoverView : public RecordingView {
 public:
  using RecordingView::RecordingView;
  bool hovered = false;
  void updateTrackingAreas() override {
    if (area_) removeTrackingArea(area_);
    area_ = std::make_shared<kit::TrackingArea>(bounds(), 641, weak_from_this());
    addTrackingArea(area_);
  }
  void resetCursorRects() override { addCursorRect(bounds(), kit::Cursor::pointingHand); }
  void mouseEntered(const kit::Event& e) override {
    hovered = true;
    setNeedsDisplay(true);
    RecordingView::mouseEntered(e);
  }
  void mouseExited(const kit::Event& e) override {
    hovered = false;
    setNeedsDisplay(true);
    RecordingView::mouseExited(e);
  }

 private:
  std::shared_ptr<kit::TrackingArea> area_;
};

class TrackingX11Test : public X11Test {
 public:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    window = makeWindow(Rect(100, 200, 600, 420));
    button = addView<HoverView>(*window->contentView(), Rect(250, 40, 100, 24));
    ASSERT_TRUE(movePointerTo({20, 20}));  // off the window
    settle(0.3);
    button->log.clear();
  }
  void moveTo(Point inWindow) {
    ASSERT_TRUE(movePointerTo(window->convertPointToScreen(inWindow)));
  }
  bool last(const char* what) { return !button->log.empty() && button->log.back() == what; }

  std::shared_ptr<KeyWindow> window;
  std::shared_ptr<HoverView> button;
};

TEST_F(TrackingX11Test, PointerEntersAndLeavesTheViewTheWindowAndTheApplication) {
  struct Case {
    const char* how;
    std::function<void(TrackingX11Test&)> leave;
  };
  const Case cases[] = {
      {"moving off the view",
       [](TrackingX11Test& t) {
         t.moveTo({100, 300});
       }},
      {"moving off the window",
       [](TrackingX11Test&) {
         ASSERT_TRUE(movePointerTo({20, 20}));
       }},
      {"the application stops being active",
       [](TrackingX11Test&) { kit::Application::shared().deactivate(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    app().activate();
    moveTo({300, 52});
    ASSERT_TRUE(runUntil([&] { return last("entered"); }));
    EXPECT_TRUE(runUntil([&] { return window->currentCursor() == kit::Cursor::pointingHand; }));
    c.leave(*this);
    EXPECT_TRUE(runUntil([&] { return last("exited"); }));
    EXPECT_FALSE(button->hovered);
    if (!app().isActive()) app().activate();
    moveTo({100, 300});
    settle();
  }
  EXPECT_EQ(window->currentCursor(), kit::Cursor::arrow);
}

TEST_F(TrackingX11Test, HoverDrawsOnlyTheViewAndRestWakesNothing) {
  window->displayIfNeeded();
  window->resetPaintStatistics();
  moveTo({300, 52});
  ASSERT_TRUE(runUntil([&] { return button->hovered; }));
  ASSERT_TRUE(runUntil([&] { return window->paintStatistics().paintCount > 0; }));
  EXPECT_EQ(window->paintStatistics().lastPaintedRect, button->frame());
  EXPECT_EQ(window->paintStatistics().lastPaintedArea, 100 * 24);

  window->resetPaintStatistics();
  moveTo({300, 120});
  ASSERT_TRUE(runUntil([&] { return !button->hovered; }));
  ASSERT_TRUE(runUntil([&] { return window->paintStatistics().paintCount > 0; }));
  EXPECT_EQ(window->paintStatistics().lastPaintedRect, button->frame());

  settle(0.3);
  const auto before = app().runLoopWakeups();
  app().runFor(1.0);
  // The one wake-up is runFor's own end.
  EXPECT_LE(app().runLoopWakeups() - before, 2u) << "woke while at rest";
}

// A tooltip under a button at the window's edge reaches beyond the window and becomes a window
// of its own; its rectangle (margins, shadow room) also covers the button's lower part. It
// ignores the mouse, so the pointer stays over the button: also under a window manager, whose
// frame around a managed window would take the pointer (and the focus) instead.
TEST_F(TrackingX11Test, AChildIgnoringTheMouseBeyondTheEdgeLeavesTheHoverAndTheFocus) {
  app().activate();
  window->makeKeyAndOrderFront();
  moveTo({300, 52});
  ASSERT_TRUE(runUntil([&] { return last("entered"); }));
  ASSERT_TRUE(runUntil([&] { return window->isKeyWindow(); }));
  const Point corner = window->convertPointToScreen({250, -50});
  auto child = std::make_shared<kit::Window>(Rect(corner.x, corner.y, 150, 110),
                                             kit::WindowStyleMask::borderless);
  windows_.push_back(child);
  child->setBackgroundColor(kit::Color::clearColor());
  child->setOpaque(false);
  child->setIgnoresMouseEvents(true);
  auto bubble = addView<kit::View>(*child->contentView(), Rect(10, 10, 130, 40));
  bubble->setWantsLayer(true);
  bubble->layer()->setBackgroundColor(kit::Color{1, 1, 0, 1});
  window->addChildWindow(child, kit::WindowOrderingMode::above);
  child->orderFront();
  ASSERT_FALSE(child->isCompositedIntoParent());
  settle(0.8);
  EXPECT_TRUE(child->isVisible());
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_TRUE(last("entered")) << "the pointer left the view for the child";
}

}  // namespace
}  // namespace kittest
