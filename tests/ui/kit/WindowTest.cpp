// Windows: frames on the screen, child windows, key status, ordering, dragging and minimising.
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Kit/Screen.h"
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::Event;
using kit::Point;
using kit::Rect;
using kit::Window;
using kit::WindowNotification;

class WindowTest : public KitTest {};

TEST_F(WindowTest, ChildWindowsMoveWithTheirParentAndStayAbove) {
  auto parent = makeWindow(Rect(100, 100, 400, 300));
  auto child = makeWindow(Rect(150, 150, 100, 50));
  auto grandchild = makeWindow(Rect(160, 160, 20, 20));
  parent->addChildWindow(child, kit::WindowOrderingMode::above);
  child->addChildWindow(grandchild, kit::WindowOrderingMode::above);

  parent->setFrameOrigin({130, 80});  // by (+30, -20)
  // The child goes from (150, 150) to (180, 130). The grandchild is attached only to the child, so
  // its own move shows that the step is passed down the whole chain.
  EXPECT_EQ(child->frame(), Rect(180, 130, 100, 50));
  EXPECT_EQ(grandchild->frame(), Rect(190, 140, 20, 20));

  parent->orderFront();  // ordering the parent in front brings its children with it
  EXPECT_EQ(Window::windowNumberAtPoint({195, 145}), grandchild->windowNumber());
  EXPECT_EQ(Window::windowNumberAtPoint({185, 135}), child->windowNumber());
  // The second argument limits the search to windows below that one. (185, 135) is inside the
  // child but outside the grandchild, which starts at (190, 140), so with the child passed over
  // the parent answers.
  EXPECT_EQ(Window::windowNumberAtPoint({185, 135}, child->windowNumber()), parent->windowNumber());
  EXPECT_EQ(Window::windowNumberAtPoint({5, 5}), 0);

  // After removal the parent moves by (-130, -80) and the child must keep its frame.
  parent->removeChildWindow(child.get());
  parent->setFrameOrigin({0, 0});
  EXPECT_EQ(child->frame(), Rect(180, 130, 100, 50));
  EXPECT_EQ(child->parentWindow(), nullptr);
}

// Work waiting for the first frame runs once the window has drawn it, not while the window is
// hidden, and each block once; a block given after that frame still runs, from the main queue.
TEST_F(WindowTest, WorkAfterTheFirstFrameWaitsForTheWindowToBeDrawn) {
  // Everything the run loop has queued so far, handled.
  const auto settle = [this] {
    bool reached = false;
    dispatch::MainQueue::main().async([&] { reached = true; });
    ASSERT_TRUE(runUntil([&] { return reached; }));
  };
  auto window = makeWindow(Rect(100, 100, 200, 100), /*show=*/false);
  int ran = 0;
  window->performAfterFirstFrame([&] { ++ran; });
  settle();
  EXPECT_EQ(ran, 0) << "ran before the window was shown";

  window->orderFront();
  ASSERT_TRUE(runUntil([&] { return ran > 0; })) << "never ran after the first frame";
  bool later = false;
  window->performAfterFirstFrame([&] { later = true; });
  EXPECT_FALSE(later) << "runs from the main queue, not inside the call";
  EXPECT_TRUE(runUntil([&] { return later; }));
  window->contentView()->setNeedsDisplay(true);
  window->displayIfNeeded();
  settle();
  EXPECT_EQ(ran, 1) << "a later frame ran the block again";
}

TEST_F(WindowTest, HigherLevelsStayInFront) {
  auto floating = makeWindow(Rect(0, 0, 100, 100));
  floating->setLevel(kit::WindowLevel::floating);
  auto normal = makeWindow(Rect(50, 50, 100, 100));
  normal->orderFront();
  // The normal window was ordered front last, yet level outranks order. The frames overlap from
  // (50, 50) to (100, 100), so the hit test at (75, 75) can tell them apart.
  EXPECT_EQ(app().orderedWindows().front(), floating.get());
  EXPECT_EQ(Window::windowNumberAtPoint({75, 75}), floating->windowNumber());
  auto child = std::make_shared<KeyWindow>(Rect(10, 10, 20, 20), 0);
  windows_.push_back(child);
  // The child is given no level of its own. If attaching it did not lift it, the later
  // normal->orderFront() would put the normal window ahead of it.
  floating->addChildWindow(child, kit::WindowOrderingMode::above);
  child->orderFront();
  normal->orderFront();
  EXPECT_EQ(app().orderedWindows().front(), child.get()) << "a child stands at its parent's level";
}

TEST_F(WindowTest, ChildWindowsHideAndReturnWithTheirParent) {
  auto parent = makeWindow(Rect(0, 0, 200, 200));
  auto child = makeWindow(Rect(10, 10, 50, 50));
  parent->addChildWindow(child, kit::WindowOrderingMode::above);
  parent->orderOut();
  EXPECT_FALSE(child->isVisible());
  parent->orderFront();
  EXPECT_TRUE(child->isVisible());
  parent->miniaturize();
  EXPECT_FALSE(parent->isVisible());
  // (20, 20) lies in both frames, so 0 means that miniaturising took the child off the screen
  // along with the parent.
  EXPECT_EQ(Window::windowNumberAtPoint({20, 20}), 0);
  parent->deminiaturize();
  EXPECT_TRUE(parent->isVisible());
  EXPECT_EQ(Window::windowNumberAtPoint({20, 20}), child->windowNumber());
}

TEST_F(WindowTest, KeyStatusPassesBackWhenAKeyChildCloses) {
  auto parent = makeWindow(Rect(0, 0, 200, 200));
  auto popup = makeWindow(Rect(0, 0, 200, 200), false);
  int resigned = 0;
  const auto token =
      parent->addObserver(WindowNotification::didResignKey, [&](Window&) { ++resigned; });
  popup->makeKeyAndOrderFront();
  parent->addChildWindow(popup, kit::WindowOrderingMode::above);
  EXPECT_TRUE(popup->isKeyWindow());
  // One resignation shows that the parent held key status until the popup took it, which is the
  // state that closing the popup has to restore.
  EXPECT_EQ(resigned, 1);
  popup->close();
  EXPECT_TRUE(parent->isKeyWindow());
  EXPECT_TRUE(parent->childWindows().empty());
  parent->removeObserver(token);
}

TEST_F(WindowTest, BorderlessWindowsBecomeKeyOnlyWhenTheirClassAllows) {
  auto plain = std::make_shared<Window>(Rect(0, 0, 100, 100), kit::WindowStyleMask::borderless);
  windows_.push_back(plain);
  auto keyable = makeWindow(Rect(200, 0, 100, 100));
  // A plain borderless Window refuses key status, so this request must leave it with the other
  // window.
  plain->makeKeyAndOrderFront();
  EXPECT_FALSE(plain->isKeyWindow());
  EXPECT_TRUE(keyable->isKeyWindow());
}

TEST_F(WindowTest, DraggingTheBackgroundMovesAMovableWindow) {
  auto window = makeWindow(Rect(100, 100, 300, 200));
  window->setMovableByWindowBackground(true);
  class Solid : public kit::View {
   public:
    using View::View;
    bool mouseDownCanMoveWindow() const override { return false; }
  };
  auto solid = addView<Solid>(*window->contentView(), Rect(200, 0, 100, 100));

  window->sendEvent(Event::mouseDown({50, 50}));
  window->sendEvent(Event::mouseDragged({70, 40}));  // the pointer moved by (+20, -10)
  // Event points are relative to the window. The pointer rests at screen (170, 140), and with the
  // origin now at (120, 90) that spot is (50, 50) in the window.
  window->sendEvent(Event::mouseUp({50, 50}));
  EXPECT_EQ(window->frame().origin, Point(120, 90));

  // The solid view covers x 200 to 300 and y 0 to 100 and refuses to act as a drag handle, so this
  // drag by (+20, +10) leaves the origin alone.
  window->sendEvent(Event::mouseDown({250, 50}));  // on the solid view
  window->sendEvent(Event::mouseDragged({270, 60}));
  window->sendEvent(Event::mouseUp({270, 60}));
  EXPECT_EQ(window->frame().origin, Point(120, 90));
}

TEST_F(WindowTest, ScreenFramesAreBottomUp) {
  auto screen = kit::Screen::mainScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->frame().origin, Point(0, 0));
  EXPECT_TRUE(screen->frame().contains(screen->visibleFrame()));
  EXPECT_GE(screen->backingScaleFactor(), 1.0);
  // A window placed at the top of the screen keeps exactly that frame.
  const Rect top(20, screen->frame().maxY() - 120, 200, 100);
  auto window = makeWindow(top);
  // On a screen 800 points high the frame runs from y 680 to 780, 20 points below the top edge.
  EXPECT_EQ(window->frame(), top);
  EXPECT_EQ(window->screen()->frame(), screen->frame());
}

TEST_F(WindowTest, ContentViewFollowsTheWindowSize) {
  auto window = makeWindow(Rect(0, 0, 200, 100));
  auto stretchy = addView<kit::View>(*window->contentView(), Rect(10, 10, 180, 80));
  stretchy->setAutoresizingMask(kit::AutoresizingMask::widthSizable |
                                kit::AutoresizingMask::heightSizable);
  int resized = 0;
  const auto token =
      window->addObserver(WindowNotification::didResize, [&](Window&) { ++resized; });
  window->setContentSize({300, 150});
  EXPECT_EQ(window->contentView()->frame(), Rect(0, 0, 300, 150));
  // The view starts with margins of 10 on every side. The content grows by 100 and 50, so 180
  // becomes 280 and 80 becomes 130 while the margins stay.
  EXPECT_EQ(stretchy->frame(), Rect(10, 10, 280, 130));
  EXPECT_EQ(resized, 1);
  window->removeObserver(token);
}

}  // namespace
}  // namespace kittest
