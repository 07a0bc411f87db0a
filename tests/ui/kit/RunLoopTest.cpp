// The run loop: timers in their modes, modal sessions, the main queue and layer animations.
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/Timer.h"
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::Rect;
using kit::RunLoopMode;
using kit::Timer;

// Drives the application's run loop for real, in short timed stretches, and checks what it serves
// in the default mode and inside modal sessions. Timers, queued blocks, input events and layer
// animations report into local variables through lambdas that capture by reference. A modal call
// blocks the test, so whatever is to end the session has to be set up before it: a timer, a queued
// block or another thread. The locals must outlive the callbacks that use them.
class RunLoopTest : public KitTest {};

TEST_F(RunLoopTest, ModalPanelTimersFireInsideAModalSessionAndDefaultOnesWait) {
  auto window = makeWindow(Rect(0, 0, 200, 100));
  auto panel = makeWindow(Rect(0, 0, 100, 50), false);
  int modalFired = 0, defaultFired = 0;
  bool defaultFiredDuringModal = false;

  // Added to both modes below, so the same timer can fire before, during and after the session.
  auto modalTimer = Timer::timer(0.01, true, [&](Timer&) { ++modalFired; });
  modalTimer->addToRunLoop(RunLoopMode::defaultMode);
  modalTimer->addToRunLoop(RunLoopMode::modalPanel);
  auto defaultTimer = Timer::scheduledTimer(0.01, true, [&](Timer&) {
    ++defaultFired;
    // modalWindow() is null outside a session, so this flag catches a default-mode timer firing at
    // the wrong time.
    if (app().modalWindow()) defaultFiredDuringModal = true;
  });
  // Stop the session once the modal-panel timer has fired a few times inside it.
  auto stopper = Timer::timer(0.005, true, [&](Timer& t) {
    // Waits for five firings rather than a fixed time, so a slow machine only makes the session
    // longer.
    if (modalFired >= 5) {
      // A repeating timer goes on until it is invalidated, so the stopper ends itself before it
      // ends the session.
      t.invalidate();
      app().stopModalWithCode(7);
    }
  });
  stopper->addToRunLoop(RunLoopMode::modalPanel);

  // Blocks until the stopper calls stopModalWithCode, whose 7 becomes the return value.
  const int response = app().runModalForWindow(panel);
  EXPECT_EQ(response, 7);
  EXPECT_GE(modalFired, 5);
  EXPECT_FALSE(defaultFiredDuringModal);
  // The default-mode firing that waited comes once the session is over.
  EXPECT_TRUE(runUntil([&] { return defaultFired > 0; }));
  // Both timers repeat and write to locals of this test, so they must be stopped before it
  // returns.
  modalTimer->invalidate();
  defaultTimer->invalidate();
}

TEST_F(RunLoopTest, OneShotTimersFireOnceAndReleaseThemselves) {
  int fired = 0;
  // Only a weak pointer is kept, so the run loop alone has to hold the timer until it fires.
  std::weak_ptr<Timer> weak = Timer::scheduledTimer(0.01, false, [&](Timer&) { ++fired; });
  EXPECT_TRUE(runUntil([&] { return fired == 1; }));
  // Five more intervals give a wrongly repeating timer time to fire again.
  app().runFor(0.05);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(weak.expired());
}

TEST_F(RunLoopTest, AModalLoopTakesInputOnlyForItsWindowAndItsChildren) {
  auto main = makeWindow(Rect(0, 0, 200, 200));
  auto mainView = addView<RecordingView>(*main->contentView(), Rect(0, 0, 200, 200));
  auto panel = makeWindow(Rect(0, 0, 200, 200), false);
  auto panelView = addView<RecordingView>(*panel->contentView(), Rect(0, 0, 200, 200));
  auto tip = makeWindow(Rect(0, 0, 50, 50), false);
  auto tipView = addView<RecordingView>(*tip->contentView(), Rect(0, 0, 50, 50));
  // As a child of the panel, tip shares the panel's right to input during the session.
  panel->addChildWindow(tip, kit::WindowOrderingMode::above);

  // Queued before the modal call, because that call does not return until stopModal runs. The
  // block then sends its events from inside the session.
  dispatch::MainQueue::main().async([&] {
    main->sendEvent(kit::Event::mouseDown({10, 10}));
    panel->sendEvent(kit::Event::mouseDown({10, 10}));
    tip->sendEvent(kit::Event::mouseDown({10, 10}));
    app().stopModal();
  });
  EXPECT_EQ(app().runModalForWindow(panel), kit::ModalResponse::stop);
  EXPECT_TRUE(mainView->log.empty());
  EXPECT_EQ(panelView->log, (std::vector<std::string>{"down"}));
  EXPECT_EQ(tipView->log, (std::vector<std::string>{"down"}));
}

TEST_F(RunLoopTest, BlocksFromOtherThreadsRunOnTheMainThreadAlsoInAModalSession) {
  auto panel = makeWindow(Rect(0, 0, 100, 100), false);
  bool ranOnMain = false;
  std::thread worker([&] {
    // Waits for the main thread, which is inside the modal loop by then.
    dispatch::MainQueue::main().sync([&] {
      ranOnMain = dispatch::MainQueue::main().isMainThread() && app().modalWindow() == panel.get();
      app().stopModal();
    });
  });
  app().runModalForWindow(panel);
  // Joining before the modal call would deadlock: the worker waits in sync for the main thread,
  // which would be waiting for the worker.
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST_F(RunLoopTest, AModalSessionOpenedFromAQueuedBlockStillRunsLaterBlocks) {
  // As a popup does: the block that runs the session waits inside it, while blocks queued after
  // it (progress reports, the end of the popup) run in the session's loop.
  auto panel = makeWindow(Rect(0, 0, 100, 100), false);
  std::vector<std::string> order;
  dispatch::MainQueue::main().async([&] {
    order.push_back("session begins");
    // The text is built from the session's result, so this entry is added only after the nested
    // loop has returned.
    order.push_back("session ended " + std::to_string(app().runModalForWindow(panel)));
  });
  dispatch::MainQueue::main().async([&] {
    order.push_back(app().modalWindow() == panel.get() ? "report inside" : "report outside");
    app().stopModalWithCode(3);
  });
  EXPECT_TRUE(runUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order,
            (std::vector<std::string>{"session begins", "report inside", "session ended 3"}));
}

TEST_F(RunLoopTest, ModalSessionsRunStepByStep) {
  auto panel = makeWindow(Rect(0, 0, 100, 100), false);
  const auto session = app().beginModalSessionForWindow(panel);
  EXPECT_EQ(app().modalWindow(), panel.get());
  EXPECT_TRUE(panel->isKeyWindow());
  // Each step returns instead of blocking, and reports that the session goes on until someone
  // stops it.
  EXPECT_EQ(app().runModalSession(session), kit::ModalResponse::continueRunning);
  app().abortModal();
  // The abort is seen as the result of the next step; the session still has to be ended
  // explicitly.
  EXPECT_EQ(app().runModalSession(session), kit::ModalResponse::abort);
  app().endModalSession(session);
  EXPECT_EQ(app().modalWindow(), nullptr);
}

TEST_F(RunLoopTest, PositionAnimationsMoveTheLayerAndCompleteOnce) {
  auto window = makeWindow(Rect(0, 0, 300, 50));
  auto bar = addView<kit::View>(*window->contentView(), Rect(0, 0, 300, 50));
  bar->setWantsLayer(true);
  auto block = std::make_shared<kit::Layer>();
  // With the anchor at the corner, position equals the frame's origin, here -100. A centred anchor
  // would give -50 for this 100-point-wide layer, and the bounds checked below would not fit.
  block->setAnchorPoint({0, 0});
  block->setFrame(Rect(-100, 0, 100, 50));
  bar->layer()->addSublayer(block);

  // A long sweep is drawn on its way while the model value is already the end.
  block->animatePosition({300, 0}, 30.0);
  EXPECT_EQ(block->position(), kit::Point(300, 0));
  // A small part of the 30 seconds, so the drawn position lies strictly between start and end.
  app().runFor(0.05);
  EXPECT_GT(block->presentationPosition().x, -100);
  EXPECT_LT(block->presentationPosition().x, 300);
  EXPECT_EQ(block->presentationFrame().size, (kit::Size{100, 50}));

  // A short one replaces it and completes, once, at its end.
  std::vector<bool> completions;
  block->animatePosition({0, 0}, 0.05, [&](bool finished) { completions.push_back(finished); });
  EXPECT_TRUE(runUntil([&] { return !completions.empty(); }));
  // Runs on past the end, so that a second completion would show up in the list.
  app().runFor(0.05);
  EXPECT_EQ(completions, std::vector<bool>{true});
  EXPECT_EQ(block->animationForKey("position"), nullptr);
  EXPECT_EQ(block->presentationPosition(), kit::Point(0, 0));
}

TEST_F(RunLoopTest, RemovedAnimationsCompleteUnfinishedAfterTheRemovingCall) {
  // The layer belongs to no view or window, yet its completion still has to arrive through the run
  // loop.
  auto layer = std::make_shared<kit::Layer>();
  std::vector<bool> completions;
  layer->animatePosition({100, 0}, 5.0, [&](bool finished) { completions.push_back(finished); });
  ASSERT_NE(layer->animationForKey("position"), nullptr);
  layer->removeAllAnimations();
  EXPECT_TRUE(completions.empty());  // not from inside removeAllAnimations
  EXPECT_TRUE(runUntil([&] { return !completions.empty(); }));
  EXPECT_EQ(completions, std::vector<bool>{false});
  // With the animation gone, the drawn position is the model value, which was set to the end when
  // the animation began.
  EXPECT_EQ(layer->presentationPosition(), kit::Point(100, 0));
}

}  // namespace
}  // namespace kittest
