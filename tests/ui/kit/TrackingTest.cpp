// Tracking areas: entry, exit and movement reported from the pointer's moves.
#include "Platform/Kit/TrackingArea.h"
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::Event;
using kit::Rect;
namespace Option = kit::TrackingOption;

// Feeds pointer moves to a window and checks which entry, exit and move events a view hears
// through its tracking areas. The button covers 100 to 150 across and 100 to 130 up in the window,
// and the test points lie inside or outside that box. SetUp places the pointer outside first, so a
// later move inside counts as a change. Reports depend on the previous pointer state, so the order
// of moves and area changes is part of each test.
class TrackingTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    window = makeWindow(Rect(0, 0, 300, 200));
    button = addView<RecordingView>(*window->contentView(), Rect(100, 100, 50, 30));
    window->sendEvent(Event::mouseMoved({5, 5}));  // the pointer starts outside
  }

  // The rectangle is in the button's own coordinates, and the default covers all of it. The button
  // is also the owner that hears the events.
  std::shared_ptr<kit::TrackingArea> track(std::uint32_t options, Rect r = Rect(0, 0, 50, 30)) {
    auto area = std::make_shared<kit::TrackingArea>(r, options, button);
    button->addTrackingArea(area);
    return area;
  }
  void moveTo(kit::Point p) { window->sendEvent(Event::mouseMoved(p)); }

  std::shared_ptr<KeyWindow> window;
  std::shared_ptr<RecordingView> button;
};

TEST_F(TrackingTest, MovesInAndOutReportEntryAndExitOnce) {
  track(Option::mouseEnteredAndExited | Option::activeAlways);
  moveTo({110, 110});
  moveTo({120, 115});  // still inside: nothing new
  // Past the right edge at 150; the next move stays outside and must not report a second exit.
  moveTo({160, 110});
  moveTo({170, 110});
  EXPECT_EQ(button->log, (std::vector<std::string>{"entered", "exited"}));
}

TEST_F(TrackingTest, MovedOptionReportsEveryMoveInside) {
  track(Option::mouseMoved | Option::activeAlways);
  moveTo({110, 110});
  moveTo({111, 111});
  moveTo({200, 10});
  // Two moves inside give two reports. The move away gives none, and no entry or exit appears
  // because that option was not set.
  EXPECT_EQ(button->log, (std::vector<std::string>{"moved", "moved"}));
}

TEST_F(TrackingTest, AnAreaAddedUnderThePointerReportsOnlyItsExit) {
  moveTo({110, 110});
  // The pointer is already inside when the area is added, so no boundary is crossed until it
  // leaves.
  track(Option::mouseEnteredAndExited | Option::activeAlways);
  moveTo({112, 112});
  moveTo({5, 5});
  EXPECT_EQ(button->log, (std::vector<std::string>{"exited"}));
}

TEST_F(TrackingTest, VisibleRectAreasFollowTheViewAndItsClipping) {
  // The empty rectangle shows that with inVisibleRect the area comes from the view, not from the
  // rectangle passed in.
  track(Option::mouseEnteredAndExited | Option::activeAlways | Option::inVisibleRect, Rect());
  moveTo({110, 110});
  EXPECT_EQ(button->log, (std::vector<std::string>{"entered"}));
  // The button now spans 280 to 330 and the content ends at 300. So 111 is outside, while 285 and
  // 295 are both in the visible strip and give a single entry.
  button->setFrameOrigin({280, 100});  // only 20 points of it remain inside the content
  moveTo({111, 110});
  moveTo({285, 110});
  moveTo({295, 110});  // still inside the visible part
  EXPECT_EQ(button->log, (std::vector<std::string>{"entered", "exited", "entered"}));
}

TEST_F(TrackingTest, KeyWindowAreasRestWhileTheWindowIsNotKey) {
  track(Option::mouseEnteredAndExited | Option::activeInKeyWindow);
  auto other = makeWindow(Rect(400, 0, 100, 100));  // takes the key status
  ASSERT_FALSE(window->isKeyWindow());
  moveTo({110, 110});
  EXPECT_TRUE(button->log.empty());
  window->makeKeyWindow();
  // The pointer was already over the button, but that entry was not reported, so this first move
  // with the window key brings it.
  moveTo({112, 110});
  EXPECT_EQ(button->log, (std::vector<std::string>{"entered"}));
}

TEST_F(TrackingTest, HidingTheViewOrLeavingTheWindowExits) {
  track(Option::mouseEnteredAndExited | Option::activeAlways);
  moveTo({110, 110});
  button->setHidden(true);
  moveTo({111, 110});
  button->setHidden(false);
  moveTo({112, 110});
  auto other = makeWindow(Rect(400, 0, 100, 100));
  // The event goes to the other window only, yet the button in the first one must still hear its
  // exit.
  other->sendEvent(Event::mouseMoved({50, 50}));  // the pointer is now over another window
  EXPECT_EQ(button->log, (std::vector<std::string>{"entered", "exited", "entered", "exited"}));
}

TEST_F(TrackingTest, DuringADragOnlyDragEnabledAreasReport) {
  auto plain = track(Option::mouseEnteredAndExited | Option::activeAlways);
  // Has the same frame as the button, so the same pointer position tests both areas and only their
  // options differ.
  auto dragAware = std::make_shared<RecordingView>(Rect(100, 100, 50, 30));
  window->contentView()->addSubview(dragAware);
  dragAware->addTrackingArea(std::make_shared<kit::TrackingArea>(
      Rect(0, 0, 50, 30),
      Option::mouseEnteredAndExited | Option::activeAlways | Option::enabledDuringMouseDrag,
      dragAware));
  // The press lies outside both views, so the drag enters them with the button already held down.
  window->sendEvent(Event::mouseDown({5, 5}));
  window->sendEvent(Event::mouseDragged({110, 110}));
  EXPECT_TRUE(button->log.empty());
  EXPECT_EQ(dragAware->log, (std::vector<std::string>{"entered"}));
  window->sendEvent(Event::mouseUp({110, 110}));  // the held-back entry arrives now
  EXPECT_EQ(button->log, (std::vector<std::string>{"entered"}));
}

TEST_F(TrackingTest, EntryAndExitEventsCarryTheirArea) {
  class AreaView : public kit::View {
   public:
    using View::View;
    std::shared_ptr<kit::TrackingArea> seen;
    void mouseEntered(const Event& e) override { seen = e.trackingArea(); }
  };
  auto view = addView<AreaView>(*window->contentView(), Rect(0, 150, 50, 50));
  // Built by hand because track() makes the button the owner, and here the new view has to hear
  // the event.
  auto area = std::make_shared<kit::TrackingArea>(
      view->bounds(), Option::mouseEnteredAndExited | Option::activeAlways, view);
  view->addTrackingArea(area);
  moveTo({10, 160});
  // Compares pointers: the event must carry the very area that was added, not an equal copy.
  EXPECT_EQ(view->seen, area);
}

}  // namespace
}  // namespace kittest
