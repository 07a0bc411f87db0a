// Tooltips as callers use them: the bold mark-up, the content and window sizes, the placement
// beside a spot of a real window, one tooltip at a time, and the ways a tooltip closes.
#include <gtest/gtest.h>

#include "Core/View/NPIFont.h"
#include "Core/View/ToolTip/NPToolTip.h"
#include "Core/View/ToolTip/NPToolTipText.h"
#include "Core/View/ToolTip/NPToolTipWindow.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Screen.h"
#include "Platform/Kit/TextView.h"
#include "tests/unit/views/ComponentFixture.h"

namespace {

using kit::Point;
using kit::Rect;

// The ranges in bold are a start and a length in shown, the text without its marks. In "Press
// (b)Install(/b) now" the word starts after the six characters of "Press " and has seven letters,
// so the row expects {6, 7}.
struct MarkupRow {
  const char* name;
  std::string text;
  std::string shown;
  std::vector<kit::Range> bold;
};

class ToolTipMarkup : public ::testing::TestWithParam<MarkupRow> {};

// Walks the runs of the result and collects those in the bold font, in text order, so a missing,
// extra or misplaced span makes the two lists differ.
TEST_P(ToolTipMarkup, BoldSpansWithoutTheirMarks) {
  kit::Application::shared();
  const MarkupRow& row = GetParam();
  kit::TextAttributes regular;
  regular.font = NPIFont::regular12();
  regular.foregroundColor = kit::Color::blackColor();
  const auto bold = NPIFont::bold12();
  const kit::AttributedString text = NPToolTipAttributedText(row.text, regular, bold);
  EXPECT_EQ(text.string(), row.shown);
  std::vector<kit::Range> found;
  for (const auto& run : text.runs()) {
    // The fonts are compared by value, not by pointer, so an equal font in another object counts
    // too. The null check has to come first because the font is dereferenced.
    if (run.attributes.font && *run.attributes.font == *bold) found.push_back(run.range);
    EXPECT_EQ(run.attributes.foregroundColor, kit::Color::blackColor()) << "other attributes stay";
  }
  EXPECT_EQ(found, row.bold);
}

// Only a complete pair of marks is removed. An unclosed or reversed mark stays in the text as
// typed, even after a good span: "(b)x(/b) (b)y" gives "x (b)y" with just the x bold.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolTipMarkup,
    ::testing::Values(
        MarkupRow{"oneSpan", "Press (b)Install(/b) now", "Press Install now", {{6, 7}}},
        MarkupRow{"twoSpans", "(b)a(/b) and (b)b(/b)", "a and b", {{0, 1}, {6, 1}}},
        MarkupRow{"unclosed", "an (b)open mark", "an (b)open mark", {}},
        MarkupRow{"unclosedAfterASpan", "(b)x(/b) (b)y", "x (b)y", {{0, 1}}},
        MarkupRow{"closeBeforeOpen", "a(/b) b(b) c", "a(/b) b(b) c", {}},
        MarkupRow{"noMarks", "plain", "plain", {}}),
    [](const auto& info) { return std::string(info.param.name); });

class ToolTips : public viewtest::ComponentTest {};

// Checks the sizes from the inside out: the text view, the content around it, then the window
// around the content. Each expected size is built from the measured one before it, so the test
// does not depend on the height or width of a font.
TEST_F(ToolTips, TextContentAndWindowSizes) {
  EXPECT_EQ(NPToolTip::initWithToolTip(std::nullopt), nullptr);
  EXPECT_EQ(NPToolTip::initWithAttributedToolTip(std::nullopt), nullptr);

  auto tip = NPToolTip::initWithToolTip("Starts the installation");
  ASSERT_TRUE(tip);
  auto content = tip->window()->toolTipContent();
  ASSERT_EQ(content->subviews().size(), 1u);
  auto* text = dynamic_cast<kit::TextView*>(content->subviews()[0].get());
  ASSERT_TRUE(text);
  const Rect t = text->frame();
  // The text sits 3 points from the sides and 10 from the bottom. With the same space on the
  // opposite sides, the content is 2 x 3 = 6 wider and 2 x 10 = 20 higher than the text.
  EXPECT_EQ(t.origin, (Point{3, 10}));
  EXPECT_LT(t.width(), NPToolTip::kMaxTextWidth);
  EXPECT_EQ(content->frame().size, (kit::Size{t.width() + 6, t.height() + 20}));
  // Position 1 with the defaults: margin 6 around, the arrow's 6 on top.
  EXPECT_EQ(tip->window()->frame().size,
            (kit::Size{content->frame().width() + 12, content->frame().height() + 18}));
  EXPECT_EQ(content->frame().origin, (Point{6, 6}));
  EXPECT_FALSE(tip->window()->isVisible());

  // The gap of a 24-point-high button grows the window downwards.
  const kit::Size before = tip->window()->frame().size;
  // The gap is half the button's height plus 2, so 24 / 2 + 2 = 14, as showBelow computes it. In
  // position 1 it lies above the content, which is why the content keeps its origin while the
  // window gets higher.
  tip->setOffset(14);
  EXPECT_EQ(tip->window()->frame().size, (kit::Size{before.width, before.height + 14}));
  EXPECT_EQ(content->frame().origin, (Point{6, 6}));

  // A long text wraps at 250 points.
  auto wide = NPToolTip::initWithToolTip(std::string(60, 'w') + " " + std::string(60, 'x'));
  auto* wideText = wide->window()->toolTipContent()->subviews()[0].get();
  EXPECT_EQ(wideText->frame().width(), NPToolTip::kMaxTextWidth);
  EXPECT_GT(wideText->frame().height(), 2 * t.height() - 1) << "wrapped onto more lines";
}

// The given view itself becomes the content: it keeps its size and is moved to (9, 9), the margin
// of 8 plus the border of 1. The arrow's 14 points are above it and do not shift it.
TEST_F(ToolTips, CardAroundAView) {
  auto view = std::make_shared<kit::View>(Rect(0, 0, 200, 100));
  auto tip = NPToolTip::initWithContentView(view);
  auto frameView = tip->window()->toolTipContentView();
  EXPECT_EQ(frameView->arrowWidth(), 28);
  EXPECT_EQ(frameView->arrowHeight(), 14);
  EXPECT_EQ(frameView->borderWidth(), 1);
  EXPECT_EQ(frameView->viewMargin(), 8);
  EXPECT_EQ(frameView->backgroundColor(), kit::Color::whiteColor());
  // 200 + 2 x (8 + 1) wide; 100 + 2 x (8 + 1) + 14 high.
  EXPECT_EQ(tip->window()->frame().size, (kit::Size{218, 132}));
  EXPECT_EQ(view->frame(), Rect(9, 9, 200, 100));
}

// A window with a 120 x 24 "button" spot; the tooltip is placed as a button places its own.
struct Shown {
  std::shared_ptr<NPToolTip> tip;
  Point tipOnScreen;  // where the arrow tip is
};

// The tooltip points at the middle of the button, so the gap must cover half the button's height
// before the 2 free points begin. The same gap therefore works above and below the button. It is
// set before the tooltip is shown, so that the placement works with the full window size.
Shown showBelow(kit::Window& window, Rect button, const std::string& text) {
  auto tip = NPToolTip::initWithToolTip(text);
  tip->setOffset(button.height() / 2 + 2);
  tip->displayToolTipInWindow(&window, {button.midX(), button.midY()});
  const auto w = tip->window();
  // The anchor point is relative to the tooltip's window, so adding that window's origin gives the
  // tip in screen coordinates.
  return {tip, w->frame().origin + w->toolTipContentView()->anchorPoint()};
}

// The button's middle is (200, 162) in the window and the gap is 14, so the tip is expected at y
// 162 - 14 = 148, which is 2 below the button's bottom edge at 150.
TEST_F(ToolTips, ShownBelowTheSpotOrAboveWithoutRoom) {
  const Rect visible = kit::Screen::mainScreen()->visibleFrame();
  auto window = makeWindow(Rect(visible.x() + 200, visible.y() + 300, 400, 300));
  const Rect button(140, 150, 120, 24);
  auto below = showBelow(*window, button, "Below");
  ASSERT_TRUE(below.tip->window()->isVisible());
  EXPECT_EQ(below.tip->window()->parentWindow(), window.get());
  EXPECT_EQ(below.tip->window()->toolTipPosition(), 1u);
  EXPECT_EQ(below.tipOnScreen, (window->frame().origin + Point{200, 150 - 2}))
      << "centred, 2 points below the bottom edge";
  below.tip->closeToolTip();
  EXPECT_FALSE(below.tip->window()->isVisible());
  EXPECT_EQ(below.tip->window()->parentWindow(), nullptr);

  // At the bottom of the visible frame there is no room below.
  window->setFrameOrigin({visible.x() + 200, visible.y()});
  // The middle of this spot is 22 points above the bottom of the visible frame. The tooltip needs
  // at least 18 + 14 + 20 = 52 points before its text is counted, so it has to go above, with its
  // tip at 22 + 14 = 36.
  const Rect low(140, 10, 120, 24);
  auto above = showBelow(*window, low, "Above");
  EXPECT_EQ(above.tip->window()->toolTipPosition(), 3u);
  EXPECT_EQ(above.tipOnScreen, (window->frame().origin + Point{200, 34 + 2}))
      << "centred, 2 points above the top edge";

  // Near the window's left edge the arrow shifts and the tooltip starts at the edge.
  window->setFrameOrigin({visible.x() + 200, visible.y() + 300});
  // The middle of the spot is 15 points from the window's left edge, less than half the tooltip's
  // width. The bubble stops at the edge and the arrow shifts left to stay on the spot: a width of
  // 128 would give a shift of 15 - 64 = -49.
  auto left = showBelow(*window, Rect(0, 150, 30, 24), "A tooltip wider than the spot");
  EXPECT_EQ(left.tip->window()->toolTipPosition(), 11u);
  EXPECT_EQ(left.tip->window()->frame().x(), window->frame().x());
  EXPECT_EQ(left.tipOnScreen.x, window->frame().x() + 15);
}

TEST_F(ToolTips, ASecondTooltipReplacesTheFirst) {
  // The capture has to exist before the second tooltip is shown, since the message is expected
  // from that call.
  foundation::ScopedLogCapture log;
  const Rect visible = kit::Screen::mainScreen()->visibleFrame();
  auto window = makeWindow(Rect(visible.x() + 200, visible.y() + 300, 400, 300));
  auto first = showBelow(*window, Rect(20, 150, 120, 24), "First");
  ASSERT_TRUE(first.tip->window()->isVisible());
  auto second = showBelow(*window, Rect(200, 150, 120, 24), "Second");
  EXPECT_TRUE(second.tip->window()->isVisible());
  EXPECT_FALSE(first.tip->window()->isVisible());
  EXPECT_EQ(first.tip->window()->parentWindow(), nullptr);
  EXPECT_EQ(window->childWindows().size(), 1u);
  const auto messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), NPToolTip::kOtherToolTipsLog),
            messages.end());
  // Showing again while shown does nothing.
  second.tip->displayToolTipInWindow(window.get(), {10, 10});
  EXPECT_EQ(window->childWindows().size(), 1u);
  // No expectation follows: for a null window the call only has to return.
  second.tip->displayToolTipInWindow(nullptr, {10, 10});
}

TEST_F(ToolTips, ClosesWhenTheApplicationOrTheWindowLosesFocus) {
  const Rect visible = kit::Screen::mainScreen()->visibleFrame();
  auto window = makeWindow(Rect(visible.x() + 200, visible.y() + 300, 400, 300));
  auto shown = showBelow(*window, Rect(20, 150, 120, 24), "Focus");
  app().deactivate();
  EXPECT_FALSE(shown.tip->window()->isVisible()) << "the application stopped being active";
  app().activate();
  window->makeKeyAndOrderFront();

  // The point (80, 162) is the middle of the spot used above, 20 + 120 / 2 and 150 + 24 / 2. The
  // tooltip object is reused and still has the gap that showBelow gave it.
  shown.tip->displayToolTipInWindow(window.get(), {80, 162});
  ASSERT_TRUE(shown.tip->window()->isVisible());
  auto other = makeWindow(Rect(visible.x() + 700, visible.y() + 300, 100, 100));
  other->makeKeyAndOrderFront();
  // The loss of key status may take effect only after events have run, so the test waits for it,
  // whereas deactivating the application is checked at once.
  EXPECT_TRUE(runUntil([&] { return !shown.tip->window()->isVisible(); }))
      << "its window stopped being the key window";
}

TEST_F(ToolTips, ClosesWhenThePointerLeavesTheBubble) {
  const Rect visible = kit::Screen::mainScreen()->visibleFrame();
  auto window = makeWindow(Rect(visible.x() + 200, visible.y() + 300, 400, 300));
  auto shown = showBelow(*window, Rect(20, 150, 120, 24), "Leave me");
  auto tipWindow = shown.tip->window();
  const kit::Size size = tipWindow->frame().size;
  // The pointer first goes to the middle of the bubble, which must not close it. Only then does
  // the move to 30 points past the right edge count as leaving.
  moveTo(*tipWindow, {size.width / 2, size.height / 2});
  EXPECT_TRUE(tipWindow->isVisible());
  moveTo(*tipWindow, {size.width + 30, size.height / 2});
  EXPECT_FALSE(tipWindow->isVisible());
  EXPECT_EQ(tipWindow->parentWindow(), nullptr);
  // Closed, it can be shown again.
  shown.tip->displayToolTipInWindow(window.get(), {80, 162});
  EXPECT_TRUE(tipWindow->isVisible());
}

// The spot is 20 points from the screen's left edge, too little for a bubble on that side, so
// position 2 is expected, with the bubble on the right and its arrow pointing left.
TEST_F(ToolTips, DiscoveryTooltipBesideASpotBecomesKey) {
  const Rect visible = kit::Screen::mainScreen()->visibleFrame();
  auto window = makeWindow(Rect(visible.x(), visible.y() + 300, 400, 300));
  auto tip = NPToolTip::initWithToolTip("New here: (b)look(/b) at this");
  // A spot at the window's left edge, which is the screen's: no room on its left.
  tip->displayDiscoveryTooltip(window.get(), {20, 150});
  auto w = tip->window();
  ASSERT_TRUE(w->isVisible());
  EXPECT_EQ(w->toolTipPosition(), 2u);
  EXPECT_TRUE(w->isKeyWindow());
  // Clicking elsewhere makes it resign key, which closes it.
  window->makeKeyWindow();
  EXPECT_TRUE(runUntil([&] { return !w->isVisible(); }));
}

TEST_F(ToolTips, NewPositionKeepsTheTipInPlace) {
  auto tip = NPToolTip::initWithToolTip("Turn");
  auto w = tip->window();
  tip->setOffset(14);
  w->setFrameOrigin({300, 300});
  const Point before = w->frame().origin + w->toolTipContentView()->anchorPoint();
  // Each turn starts from the frame the previous one left, while the tip is compared with the
  // point taken before the loop, so small errors would add up and show. The list ends with 1, the
  // position that the checks after the loop set again.
  for (unsigned long p : {3ul, 0ul, 7ul, 10ul, 1ul}) {
    w->setToolTipPosition(p);
    EXPECT_EQ(w->frame().origin + w->toolTipContentView()->anchorPoint(), before) << p;
  }
  const Rect frame = w->frame();
  w->setToolTipPosition(1);
  w->setViewMargin(6);
  w->setBorderWidth(0);
  EXPECT_EQ(w->frame(), frame) << "the current values change nothing";
}

}  // namespace
