// The installer window: its fixed answers, the focus report with its guards, and the popup
// protocol.
#include <memory>

#include "Installer/NPPopupWindow.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/ScrollView.h"
#include "Platform/Kit/TextView.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/installer/InstallerFixture.h"

namespace installertest {
namespace {

using kit::Rect;

// A scroll view that takes the focus, as the platform's can.
class FocusableScrollView : public kit::ScrollView {
 public:
  using ScrollView::ScrollView;
  // Accepting the focus matters to the test that uses this class: the window must really make it
  // first responder while still sending no report.
  bool acceptsFirstResponder() const override { return true; }
};

// Tests the window by itself, without the controller and its screens. Two buttons serve as focus
// targets, and an observer counts the focus reports in reports.
class InstallerWindow : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    window = std::make_shared<NPIWindow>(Rect(200, 200, 600, 420), kit::WindowStyleMask::resizable);
    window->makeKeyAndOrderFront();
    auto& content = *window->contentView();
    button = add<kit::Button>(content, Rect(20, 20, 100, 30));
    other = add<kit::Button>(content, Rect(140, 20, 100, 30));
    // Registered last, so nothing that happens while the window is set up is counted. A test that
    // moves the focus as preparation sets reports back to 0 afterwards.
    token = foundation::NotificationCenter::defaultCenter().addObserver(
        NPIWindow::kFirstResponderChangedNotification,
        [this](const foundation::Notification&) { ++reports; });
  }
  void TearDown() override {
    // The observer's lambda points to this fixture, so it is removed before the base class takes
    // the rest down and before the object goes away.
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    InstallerTest::TearDown();
  }
  // Builds a view from the arguments, puts it into parent and returns it. The caller's shared
  // pointer keeps the view alive even after a test removes it from the window.
  template <class T, class... A>
  std::shared_ptr<T> add(kit::View& parent, A&&... args) {
    auto view = std::make_shared<T>(std::forward<A>(args)...);
    parent.addSubview(view);
    return view;
  }
  // Made at the origin on purpose: opening the popup has to move it to the centre, which the tests
  // can then see in its frame.
  std::shared_ptr<kit::View> card(double width = 400, double height = 200) {
    return std::make_shared<kit::View>(Rect(0, 0, width, height));
  }
  bool popupOpen() { return window->popupView() != nullptr; }

  std::shared_ptr<kit::Button> button, other;
  foundation::NotificationCenter::Token token = 0;
  int reports = 0;
};

TEST_F(InstallerWindow, IsWhiteKeyMainAndMovableByItsBackground) {
  window->setBackgroundColor(kit::Color::redColor());
  // The setter is called with red and the window still answers white, so its colour cannot be
  // changed from outside.
  EXPECT_EQ(window->backgroundColor(), kit::Color::whiteColor());
  EXPECT_TRUE(window->canBecomeKeyWindow());
  EXPECT_TRUE(window->canBecomeMainWindow());
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_TRUE(window->isMovableByWindowBackground());

  const kit::Point start = window->frame().origin;
  // The press at (300, 300) misses both buttons, which end at y = 50, and so lands on the
  // background. The drag of 40 to the right and 20 down moves the window by the same amount.
  window->sendEvent(kit::Event::mouseDown({300, 300}));
  window->sendEvent(kit::Event::mouseDragged({340, 280}));
  window->sendEvent(kit::Event::mouseUp({340, 280}));
  EXPECT_EQ(window->frame().origin, (kit::Point{start.x + 40, start.y - 20}));
}

// White on a white desktop still shows where the window ends: a hairline around its content,
// above whatever the content holds.
TEST_F(InstallerWindow, EdgeShowsOverAnyContent) {
  // A white view over the whole content makes the test strict: any darker pixel at the border must
  // have been drawn above it.
  auto cover = add<kit::View>(*window->contentView(), window->contentView()->bounds());
  cover->setWantsLayer(true);
  cover->layer()->setBackgroundColor(kit::Color::whiteColor());
  auto image = window->renderToImage();
  // The four points are the middles of the edges, half a point inside the 600 by 420 content,
  // where a hairline runs.
  for (const kit::Point edge : {kit::Point{0.5, 200}, kit::Point{300, 0.5}, kit::Point{599.5, 200},
                                kit::Point{300, 419.5}}) {
    const auto c = image->colorAt(edge);
    ASSERT_TRUE(c);
    EXPECT_LT(c->red, 0.9) << edge.x << "," << edge.y;
  }
  const auto inside = image->colorAt({300, 200});
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->red, 1);
}

TEST_F(InstallerWindow, ReportsRealFocusChanges) {
  EXPECT_TRUE(window->makeFirstResponder(button.get()));
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(window->makeFirstResponder(button.get()));
  EXPECT_EQ(reports, 1) << "the same responder again is no change";
  EXPECT_TRUE(window->makeFirstResponder(other.get()));
  EXPECT_EQ(reports, 2);
  EXPECT_TRUE(window->makeFirstResponder(nullptr));
  // Clearing the focus succeeds, but the count stays at 2.
  EXPECT_EQ(reports, 2) << "no control at all is not reported";

  auto text = add<kit::TextView>(*window->contentView(), Rect(20, 100, 200, 60));
  EXPECT_TRUE(window->makeFirstResponder(text.get()));
  EXPECT_EQ(reports, 3);

  // Reported as asked for, also when the window itself then refuses the responder.
  auto label = add<kit::View>(*window->contentView(), Rect(300, 100, 50, 20));
  EXPECT_FALSE(window->makeFirstResponder(label.get()));
  EXPECT_EQ(reports, 4);
}

TEST_F(InstallerWindow, ScrollAndClipViewsTakeTheFocusSilently) {
  auto scroll = add<FocusableScrollView>(*window->contentView(), Rect(300, 200, 200, 100));
  EXPECT_TRUE(window->makeFirstResponder(scroll.get()));
  EXPECT_EQ(window->firstResponder(), scroll.get());
  // The focus did move, as the line above shows, so the missing report is due to the kind of view
  // and not to a refusal.
  EXPECT_EQ(reports, 0);
}

TEST_F(InstallerWindow, HiddenOrOutlyingControlsNeverTakeTheFocus) {
  auto& content = *window->contentView();
  auto hidden = add<kit::Button>(content, Rect(20, 300, 100, 30));
  hidden->setHidden(true);
  auto box = add<kit::View>(content, Rect(300, 300, 200, 60));
  auto inHiddenBox = add<kit::Button>(*box, Rect(10, 10, 100, 30));
  box->setHidden(true);
  auto outside = add<kit::Button>(content, Rect(700, 20, 100, 30));
  auto zero = add<kit::Button>(content, Rect());
  // Four reasons for refusal: hidden itself, inside a hidden box, at x = 700 beyond the 600-point
  // content, and with an empty frame. They are turned down before the report is sent, unlike the
  // plain view in ReportsRealFocusChanges.
  for (kit::Button* refused : {hidden.get(), inHiddenBox.get(), outside.get(), zero.get()}) {
    EXPECT_FALSE(window->makeFirstResponder(refused));
    EXPECT_NE(window->firstResponder(), refused);
  }
  EXPECT_EQ(reports, 0);
  // Partly inside is inside.
  auto edge = add<kit::Button>(content, Rect(560, 20, 100, 30));
  // This button spans x from 560 to 660 and so crosses the edge at 600, which is enough to be
  // accepted.
  EXPECT_TRUE(window->makeFirstResponder(edge.get()));
}

TEST_F(InstallerWindow, PopupOpensCentredOnALaterTurn) {
  auto view = card();
  window->beginPopupView(view, nullptr);
  EXPECT_FALSE(popupOpen()) << "beginPopupView returns before the popup opens";
  ASSERT_TRUE(runUntil([&] { return popupOpen(); }));
  EXPECT_EQ(window->popupView(), view);
  // Centred in 600 by 420: (600 - 400) / 2 = 100 and (420 - 200) / 2 = 110.
  EXPECT_EQ(view->frame(), Rect(100, 110, 400, 200));
  ASSERT_EQ(window->childWindows().size(), 1u);
  auto* popup = dynamic_cast<NPPopupWindow*>(window->childWindows().front().get());
  ASSERT_TRUE(popup);
  // The popup is a child window that covers its parent exactly, which leaves room for the mask
  // around the card and lets both windows share the same coordinates.
  EXPECT_EQ(popup->frame(), window->frame());
  EXPECT_TRUE(popup->isKeyWindow());
  EXPECT_EQ(app().modalWindow(), popup);
  EXPECT_EQ(view->layer()->cornerRadius(), NPIWindow::kPopupCornerRadius);
  EXPECT_EQ(NPIWindow::popupOrigin({600, 420}, {400, 200}), (kit::Point{100, 110}));
}

// Card and mask fade in together: the first frame already shows them faintly, then they grow
// to full strength within the fade's time and stay there; the card's shadow falls on the mask
// around it, darker just below the card than far beside it.
TEST_F(InstallerWindow, PopupFadesInWithItsShadow) {
  struct Level {
    double elapsed;
    double low, high;
  };
  const Level levels[] = {{0, 0.05, 0.4},   {0.05, 0.4, 0.8}, {0.1, 0.75, 0.99},
                          {0.15, 1, 1},     {1, 1, 1}};
  double previous = 0;
  for (const Level& l : levels) {
    const double level = NPIWindow::popupFadeLevel(l.elapsed);
    EXPECT_GE(level, l.low) << l.elapsed;
    EXPECT_LE(level, l.high) << l.elapsed;
    EXPECT_GE(level, previous);
    previous = level;
  }

  auto view = card();
  view->setWantsLayer(true);
  view->layer()->setBackgroundColor(kit::Color::whiteColor());
  window->beginPopupView(view, nullptr);
  ASSERT_TRUE(runUntil([&] { return popupOpen(); }));
  auto& popup = *window->popupWindow();
  const auto& mask = popup.contentView()->subviews().front();
  EXPECT_GT(view->layer()->opacity(), 0) << "the first frame shows it";
  EXPECT_EQ(mask->layer()->opacity(), view->layer()->opacity()) << "card and mask together";
  ASSERT_TRUE(runUntil([&] { return !window->isPopupFading(); }, 1));
  EXPECT_EQ(view->layer()->opacity(), 1);
  EXPECT_EQ(mask->layer()->opacity(), 1);

  EXPECT_GT(view->layer()->shadowOpacity(), 0);
  auto image = window->renderToImage();
  image->writePNG(testsupport::resultsDir() + "/installer-popup-shadow.png");
  const Rect c = view->frame();  // (100, 110, 400, 200)
  const auto farBeside = image->colorAt({30, c.midY()});
  const auto belowCard = image->colorAt({c.midX(), c.minY() - 3});
  const auto onCard = image->colorAt({c.midX(), c.midY()});
  ASSERT_TRUE(farBeside && belowCard && onCard);
  EXPECT_NEAR(farBeside->red, 0.85, 0.02) << "the mask alone";
  EXPECT_LT(belowCard->red, farBeside->red - 0.05) << "the shadow just below the card";
  EXPECT_NEAR(onCard->red, 1, 0.01) << "the card itself is white";
}

TEST_F(InstallerWindow, OpenPopupBlocksTheWindowBeneath) {
  int clicks = 0;
  button->setAction([&](kit::Control&) { ++clicks; });
  window->makeFirstResponder(other.get());
  // Focusing the other button just now sent a report, which must not be counted below.
  reports = 0;
  window->beginPopupView(card(), nullptr);
  ASSERT_TRUE(runUntil([&] { return popupOpen(); }));

  EXPECT_FALSE(window->makeFirstResponder(button.get()));
  EXPECT_EQ(reports, 0);
  // (70, 35) is the centre of the button beneath. The click is sent to the window itself and then
  // to the popup at the same point, which lies outside the card starting at (100, 110). Neither
  // may reach the button's action.
  window->sendEvent(kit::Event::mouseDown({70, 35}));
  window->sendEvent(kit::Event::mouseUp({70, 35}));
  auto& popup = *window->childWindows().front();
  popup.sendEvent(kit::Event::mouseDown({70, 35}));  // on the mask, beside the card
  popup.sendEvent(kit::Event::mouseUp({70, 35}));
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(popupOpen()) << "a click beside the popup changes nothing";
}

TEST_F(InstallerWindow, EndingHandsTheResultOverBeforeClosing) {
  auto view = card();
  // Empty until the handler has run, which tells a handler that was never called from one called
  // with an empty dictionary.
  std::optional<foundation::Dictionary> result;
  std::size_t childrenDuringHandler = 0;
  window->beginPopupView(view, [&](const foundation::Dictionary& info) {
    result = info;
    // Counted inside the handler: a value of 1 later shows that the popup window was still
    // attached when the result was handed over.
    childrenDuringHandler = window->childWindows().size();
  });
  ASSERT_TRUE(runUntil([&] { return popupOpen(); }));

  // A fresh card is passed, which is not the one on screen. The popup is matched by its view, so
  // the call neither closes it nor runs the handler.
  window->endPopupView(card().get(), {{"Response", "DefaultButtonClicked"}});
  EXPECT_TRUE(popupOpen()) << "another view does not end the popup";
  EXPECT_FALSE(result);

  window->endPopupView(view.get(), {{"Response", "AlternateButtonClicked"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->string("Response"), "AlternateButtonClicked");
  EXPECT_EQ(childrenDuringHandler, 1u);
  EXPECT_FALSE(popupOpen());
  EXPECT_TRUE(window->childWindows().empty());
  // The modal state has to end together with the popup, or the window beneath would stay blocked.
  EXPECT_EQ(app().modalWindow(), nullptr);
  EXPECT_TRUE(window->makeFirstResponder(button.get())) << "the focus works again";
}

TEST_F(InstallerWindow, PopupsOpenOneAfterAnother) {
  auto first = card(), second = card(300, 100);
  std::vector<std::string> events;
  window->beginPopupView(first, [&](const foundation::Dictionary& info) {
    events.push_back("first ended with " + std::to_string(info.size()) + " entries");
  });
  window->beginPopupView(second,
                         [&](const foundation::Dictionary&) { events.push_back("second ended"); });
  ASSERT_TRUE(runUntil([&] { return popupOpen(); }));
  EXPECT_EQ(window->popupView(), first);
  // Both popups were asked for before the run loop turned. One is open, so one is waiting.
  EXPECT_EQ(window->waitingPopupCount(), 1u);
  app().runFor(0.05);
  EXPECT_EQ(window->popupView(), first) << "the second waits while the first is open";

  window->endPopupView(first.get());
  // Ending without a dictionary still calls the handler, with an empty one. The second handler has
  // not run, since its popup has yet to open.
  EXPECT_EQ(events, (std::vector<std::string>{"first ended with 0 entries"}));
  ASSERT_TRUE(runUntil([&] { return window->popupView() == second; }));
  // The smaller card is centred by its own size: (600 - 300) / 2 = 150 and (420 - 100) / 2 = 160.
  EXPECT_EQ(second->frame(), Rect(150, 160, 300, 100));
  window->endPopupView(second.get());
  EXPECT_EQ(events.back(), "second ended");
  EXPECT_EQ(window->waitingPopupCount(), 0u);
}

// After the last popup the keyboard carries on where it was: the control that had the focus has
// it again, without a report (it is no new control), unless it went away or was hidden meanwhile.
TEST_F(InstallerWindow, FocusComesBackAfterTheLastPopup) {
  ASSERT_TRUE(window->makeFirstResponder(other.get()));
  reports = 0;
  auto first = card(), second = card();
  window->beginPopupView(first, nullptr);
  window->beginPopupView(second, nullptr);
  ASSERT_TRUE(runUntil([&] { return window->popupView() == first; }));
  EXPECT_NE(window->firstResponder(), other.get());
  window->endPopupView(first.get());
  // Handing the focus back between two popups would let the keyboard reach the window for a
  // moment, so it waits until the queue is empty.
  EXPECT_NE(window->firstResponder(), other.get()) << "another popup is still to come";
  ASSERT_TRUE(runUntil([&] { return window->popupView() == second; }));
  window->endPopupView(second.get());
  EXPECT_EQ(window->firstResponder(), other.get());
  EXPECT_EQ(reports, 0);

  // Hidden while the popup was open: the focus stays nowhere.
  window->beginPopupView(first, nullptr);
  ASSERT_TRUE(runUntil([&] { return popupOpen(); }));
  // The control is hidden after its focus was remembered, so whether it can take the focus has to
  // be judged at closing time.
  other->setHidden(true);
  window->endPopupView(first.get());
  EXPECT_NE(window->firstResponder(), other.get());

  // Removed from the window meanwhile.
  ASSERT_TRUE(window->makeFirstResponder(button.get()));
  window->beginPopupView(first, nullptr);
  ASSERT_TRUE(runUntil([&] { return popupOpen(); }));
  // The fixture's shared pointer keeps the button alive, so this covers a control that still
  // exists but no longer belongs to the window.
  button->removeFromSuperview();
  window->endPopupView(first.get());
  EXPECT_NE(window->firstResponder(), button.get());
}

}  // namespace
}  // namespace installertest
