// First responder and the Tab key-view loop; key events along the responder chain.
#include "Platform/Kit/ViewController.h"
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::Event;
namespace KeyCode = kit::KeyCode;
using kit::Rect;

// Builds a window with three focusable views and one that takes no focus, then checks where the
// focus and key events go. Tab events enter through the window's sendEvent and end in
// makeFirstResponder, which asks the old view to resign and the new one to accept. The views log
// those questions, and GuardedWindow can veto one chosen target. SetUp recreates window and views
// for each test, so flags and logs start fresh.
class FocusView : public RecordingView {
 public:
  explicit FocusView(const Rect& frame) : RecordingView(frame) { focusable = true; }
  bool refuseResign = false;
  bool becomeFirstResponder() override {
    log.push_back("become");
    return true;
  }
  bool resignFirstResponder() override {
    log.push_back("resign");
    return !refuseResign;
  }
};

// A window that guards focus changes, as the installer's window does while a popup is open.
class GuardedWindow : public KeyWindow {
 public:
  using KeyWindow::KeyWindow;
  // Null means nothing is refused.
  kit::Responder* refused = nullptr;
  bool makeFirstResponder(kit::Responder* r) override {
    // The check for a null r matters because refused is null by default: without it, a request to
    // clear the focus would match and be refused.
    if (r && r == refused) return false;
    return KeyWindow::makeFirstResponder(r);
  }
};

class RecordingController : public kit::ViewController {
 public:
  std::vector<unsigned short> keyUps;
  // Notes the key and then hands the event to the base class, so recording does not replace the
  // normal handling.
  void keyUp(const Event& e) override {
    keyUps.push_back(e.keyCode());
    ViewController::keyUp(e);
  }
};

class ResponderTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    window = std::make_shared<GuardedWindow>(Rect(0, 0, 300, 200), 0);
    windows_.push_back(window);
    window->makeKeyAndOrderFront();
    kit::View& content = *window->contentView();
    // Two in the top row (right one first in the tree), one below.
    topRight = addView<FocusView>(content, Rect(150, 150, 50, 20));
    bottom = addView<FocusView>(content, Rect(10, 50, 50, 20));
    topLeft = addView<FocusView>(content, Rect(10, 150, 50, 20));
    addView<RecordingView>(content, Rect(100, 100, 20, 20));  // does not take the focus
  }

  void tab(bool shift = false) {
    window->sendEvent(Event::keyDown(KeyCode::tab, shift ? kit::ModifierFlag::shift : 0));
  }

  std::shared_ptr<GuardedWindow> window;
  std::shared_ptr<FocusView> topLeft, topRight, bottom;
};

TEST_F(ResponderTest, TabWalksTopToBottomThenLeftToRightAndWraps) {
  EXPECT_EQ(window->keyViewLoop(),
            (std::vector<kit::View*>{topLeft.get(), topRight.get(), bottom.get()}));
  // Before the first Tab the window itself holds the focus, not one of its views.
  EXPECT_EQ(window->firstResponder(), window.get());
  std::vector<kit::Responder*> seen;
  // Three steps visit the three views and the fourth shows the wrap back to topLeft.
  for (int i = 0; i < 4; ++i) {
    tab();
    seen.push_back(window->firstResponder());
  }
  EXPECT_EQ(seen, (std::vector<kit::Responder*>{topLeft.get(), topRight.get(), bottom.get(),
                                                topLeft.get()}));
  // The loop left the focus on topLeft, the first view, so one step backwards has to wrap to
  // bottom.
  tab(true);
  EXPECT_EQ(window->firstResponder(), bottom.get());
}

TEST_F(ResponderTest, TabSkipsHiddenAndScrolledOutViews) {
  topRight->setHidden(true);
  bottom->setFrameOrigin({400, 50});  // wholly outside the content
  tab();
  EXPECT_EQ(window->firstResponder(), topLeft.get());
  tab();
  EXPECT_EQ(window->firstResponder(), topLeft.get());  // nothing else can take it
}

TEST_F(ResponderTest, FocusChangesAskBothResponders) {
  ASSERT_TRUE(window->makeFirstResponder(topLeft.get()));
  ASSERT_TRUE(window->makeFirstResponder(bottom.get()));
  // The first call logs "become" and the second "resign"; the log also shows that topLeft was
  // asked just once each time.
  EXPECT_EQ(topLeft->log, (std::vector<std::string>{"become", "resign"}));
  EXPECT_EQ(bottom->log, (std::vector<std::string>{"become"}));

  bottom->refuseResign = true;
  // topLeft would accept, but the current holder refuses to resign, so the call fails and the
  // focus stays.
  EXPECT_FALSE(window->makeFirstResponder(topLeft.get()));
  EXPECT_EQ(window->firstResponder(), bottom.get());

  auto plain = addView<RecordingView>(*window->contentView(), Rect(0, 0, 10, 10));
  // Resigning must be allowed again here, or the next refusal could come from bottom instead of
  // from plain.
  bottom->refuseResign = false;
  EXPECT_FALSE(window->makeFirstResponder(plain.get()));  // does not accept the focus
  EXPECT_EQ(window->firstResponder(), bottom.get());
}

TEST_F(ResponderTest, TabGoesThroughTheWindowsOwnGuard) {
  window->refused = topRight.get();
  tab();
  tab();  // the guard refuses topRight: the focus stays
  EXPECT_EQ(window->firstResponder(), topLeft.get());
}

TEST_F(ResponderTest, KeysReachTheFirstResponderAndBubbleThroughItsController) {
  auto controller = std::make_shared<RecordingController>();
  auto panel = std::make_shared<kit::View>(Rect(0, 0, 300, 100));
  controller->setView(panel);
  window->contentView()->addSubview(panel);
  auto field = addView<FocusView>(*panel, Rect(100, 10, 50, 20));
  ASSERT_TRUE(window->makeFirstResponder(field.get()));

  window->sendEvent(Event::keyDown(KeyCode::space));
  window->sendEvent(Event::keyUp(KeyCode::space));
  // The log entry carries the key code as a number, 49 for the space key.
  EXPECT_EQ(field->log.back(), "keyDown 49");
  // The field sits inside the controller's view, so a key-up the field leaves alone reaches the
  // controller, and exactly once.
  EXPECT_EQ(controller->keyUps, (std::vector<unsigned short>{KeyCode::space}));
  // Tab pressed in the field travels up to the window, which moves the focus on.
  tab();
  EXPECT_NE(window->firstResponder(), field.get());
}

TEST_F(ResponderTest, FocusLeavesViewsThatAreHiddenOrRemoved) {
  ASSERT_TRUE(window->makeFirstResponder(topLeft.get()));
  topLeft->setHidden(true);
  // Hiding the holder passes the focus to the next view in the loop.
  EXPECT_EQ(window->firstResponder(), topRight.get());
  topRight->removeFromSuperview();
  // Removal differs from hiding: the focus falls back to the window, although bottom could still
  // take it.
  EXPECT_EQ(window->firstResponder(), window.get());
}

}  // namespace
}  // namespace kittest
