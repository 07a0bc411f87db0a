// The button family's behaviour under injected events: the state bits, the click only on a
// release over the button, the tooltip after a rest and never after a press, the focus ring,
// the tooltip text rule, and the look the styles derive from the state.
#include <gtest/gtest.h>

#include "Core/View/NPDotButton.h"
#include "Core/View/NPIView.h"
#include "Core/View/NPIconButton.h"
#include "Core/View/NPLinkButton.h"
#include "Core/View/NPPrimaryButton.h"
#include "Core/View/NPPrimaryButtonCell.h"
#include "Core/View/NPSecondaryButton.h"
#include "Core/View/NPSupportButton.h"
#include "Core/View/ToolTip/NPToolTip.h"
#include "Core/View/ToolTip/NPToolTipWindow.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/Screen.h"
#include "tests/unit/views/ComponentFixture.h"

namespace {

using namespace NPButtonState;
using kit::Point;
using kit::Rect;

// Sends pointer and key events through a test window to real buttons and checks what they change.
// SetUp puts one primary button into a 400 by 200 window and rests the pointer outside it, so each
// test starts without hover. An event updates the button's state bits, and its opacity, focus ring
// and tooltip follow from them. The primary button's action and the tooltip's delay need the run
// loop, so tests run the application before they check a click or wait for a tip.
class Buttons : public viewtest::ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    // The window is placed relative to the visible screen area, whose origin need not be zero.
    const Rect visible = kit::Screen::mainScreen()->visibleFrame();
    window = makeWindow(Rect(visible.x() + 100, visible.y() + 200, 400, 200));
    button = NPLoadFromInterface<NPPrimaryButton>(kFrame);
    button->setTitle("Install");
    button->setAction([this](kit::Control&) { ++clicks; });
    window->contentView()->addSubview(button);
    moveTo(*window, kOutside);
  }
  // The button covers x from 100 to 220 and y from 80 to 104. kInside is its centre, and kOutside
  // lies to the left of it and below.
  inline static const Rect kFrame{100, 80, 120, 24};
  inline static const Point kInside{160, 92};
  inline static const Point kOutside{20, 20};

  std::shared_ptr<viewtest::TestWindow> window;
  std::shared_ptr<NPPrimaryButton> button;
  int clicks = 0;
};

TEST_F(Buttons, HoverPressAndReleaseInside) {
  EXPECT_EQ(button->flag(), active);
  moveTo(*window, kInside);
  EXPECT_EQ(button->flag(), active | hovered);
  press(*window, kInside);
  EXPECT_EQ(button->flag(), active | hovered | pressed);
  EXPECT_TRUE(button->hasPressed());
  release(*window, kInside);
  EXPECT_EQ(button->flag(), active) << "active, not hovered, after the click";
  EXPECT_EQ(clicks, 0) << "the action waits for the current event to finish";
  EXPECT_TRUE(runUntil([&] { return clicks == 1; }));
  // A little more time lets a second, unwanted action show up, so the count of 1 is exact.
  app().runFor(0.05);
  EXPECT_EQ(clicks, 1);
  // x in window coordinates, y counted from the window's top.
  EXPECT_EQ(button->mousePoint(), (Point{kInside.x, 200 - kInside.y}));
  moveTo(*window, kOutside);
  EXPECT_FALSE(button->hasPressed()) << "leaving clears the press";
}

TEST_F(Buttons, DragOutAndReleaseSendsNothing) {
  moveTo(*window, kInside);
  press(*window, kInside);
  // The point lies beyond the button's right edge at 220 and its top edge at 104, so the release
  // ends outside.
  drag(*window, {300, 150});
  release(*window, {300, 150});
  app().runFor(0.05);
  EXPECT_EQ(clicks, 0);
  // Only these two bits are tested, so other state such as active may remain.
  EXPECT_EQ(button->flag() & (pressed | hovered), 0u);
}

TEST_F(Buttons, DisabledButtonIgnoresPressesButStartsItsTooltipDelay) {
  button->setToolTip("Why it is disabled");
  button->setEnabled(false);
  EXPECT_EQ(button->flag(), active | disabled);
  moveTo(*window, kInside);
  // A disabled button does not take the hovered bit on entry, yet its tooltip delay starts, so the
  // tip can still explain the state.
  EXPECT_EQ(button->flag() & hovered, 0u);
  EXPECT_TRUE(button->isToolTipPending());
  press(*window, kInside);
  release(*window, kInside);
  app().runFor(0.05);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(button->hasPressed());
  EXPECT_FLOAT_EQ(button->layer()->opacity(), 0.3f);
  button->setEnabled(true);
  EXPECT_EQ(button->flag(), active);
}

TEST_F(Buttons, TooltipIsWhatAssistiveTechnologyReadsAsTheDescription) {
  EXPECT_EQ(button->accessibilityHelp(), "");
  button->setToolTip("Starts the installation");
  EXPECT_EQ(button->accessibilityHelp(), "Starts the installation");
  // Passing no value clears the tooltip, and the help text becomes empty again.
  button->setToolTip(std::nullopt);
  EXPECT_EQ(button->accessibilityHelp(), "");
}

TEST_F(Buttons, TooltipAfterARestAndNeverAfterAPress) {
  button->setToolTip("Starts the installation");
  moveTo(*window, kInside);
  EXPECT_TRUE(button->isToolTipPending());
  // The 3 is an upper limit for the wait, not the expected delay; the run ends as soon as the tip
  // is there.
  ASSERT_TRUE(runUntil([&] { return button->shownToolTip() != nullptr; }, 3));
  // The tip's window is kept here because shownToolTip is null once the pointer has left, and the
  // last check still asks that window.
  auto tipWindow = button->shownToolTip()->window();
  EXPECT_TRUE(tipWindow->isVisible());
  EXPECT_EQ(tipWindow->parentWindow(), window.get());
  // The tip is 2 points below the button's bottom edge, centred.
  EXPECT_EQ(tipWindow->frame().origin + tipWindow->toolTipContentView()->anchorPoint(),
            (window->frame().origin + Point{160, 80 - 2}));
  moveTo(*window, kOutside);
  EXPECT_EQ(button->shownToolTip(), nullptr);
  EXPECT_FALSE(tipWindow->isVisible());

  // A press (or a click) blocks the tooltip until the pointer leaves and comes back.
  moveTo(*window, kInside);
  press(*window, kInside);
  release(*window, kInside);
  // This wait is long enough for a tip to have appeared if the press had not blocked it.
  app().runFor(1.3);
  EXPECT_EQ(button->shownToolTip(), nullptr);
  moveTo(*window, kOutside);
  moveTo(*window, kInside);
  EXPECT_TRUE(runUntil([&] { return button->shownToolTip() != nullptr; }, 3));
}

TEST_F(Buttons, TooltipNotShownWhenThePointerLeftWithinTheDelay) {
  button->setToolTip("Too late");
  moveTo(*window, kInside);
  app().runFor(0.3);
  moveTo(*window, kOutside);
  EXPECT_FALSE(button->isToolTipPending());
  // Together with the 0.3 before leaving this makes 1.3, the same wait as in the press test, so a
  // delay that was not cancelled would have run out.
  app().runFor(1.0);
  EXPECT_EQ(button->shownToolTip(), nullptr);
}

TEST_F(Buttons, NoTooltipOverAButtonCoveredByAnotherWindow) {
  button->setToolTip("Hidden");
  moveTo(*window, kInside);
  // Another window now lies over the button where the pointer is.
  const kit::Point onScreen = window->convertPointToScreen(kInside);
  // The cover is 40 by 40 points with the pointer at its centre, in screen coordinates because
  // windows are placed there.
  auto cover = makeWindow(Rect(onScreen.x - 20, onScreen.y - 20, 40, 40));
  // Calling popToolTip directly skips the delay, so only the covering window decides whether the
  // tip appears.
  button->popToolTip();
  EXPECT_EQ(button->shownToolTip(), nullptr);
  cover->close();
  button->popToolTip();
  EXPECT_NE(button->shownToolTip(), nullptr) << "uncovered, it shows";
}

TEST_F(Buttons, DisabledWhileHoveredKeepsTheHoveredBitAndTheUnderline) {
  // This link covers x from 20 to 120 and y from 140 to 164, clear of the primary button, and (70,
  // 152) is its centre.
  auto link = NPLoadFromInterface<NPLinkButton>(Rect(20, 140, 100, 24));
  link->setTitle("Terms");
  window->contentView()->addSubview(link);
  moveTo(*window, {70, 152});
  ASSERT_TRUE(link->flag() & hovered);
  // The order matters: the link must be hovered before it is disabled, because entering a disabled
  // button does not set the bit.
  link->setEnabled(false);
  moveTo(*window, kOutside);
  EXPECT_TRUE(link->flag() & hovered) << "a disabled button keeps bit 2 when the pointer leaves";
  auto image = window->renderToImage();
  // The underline along the bottom row: blue at the disabled opacity over the window.
  const kit::Color expected = viewtest::over(kit::Color::fromRGB255(0, 120, 214, 0.4),
                                             window->backgroundColor().withAlpha(1));
  // y = 140.5 is the middle of the link's lowest row of points, and the last argument allows for
  // small differences in rendering.
  EXPECT_TRUE(viewtest::looksLike(image->colorAt({70, 140.5}), expected, 0.06));
  link->setEnabled(true);
  // Once the link is enabled, an ordinary enter and leave clears the bit that was kept.
  moveTo(*window, {70, 152});
  moveTo(*window, kOutside);
  EXPECT_FALSE(link->flag() & hovered);
}

TEST_F(Buttons, TooltipTextRule) {
  // The title is Install. A tooltip equal to the title is extended by a different new text on a
  // second line; any other stored text is replaced. The fourth row starts with the title but is
  // not equal to it, so it is replaced too, and no value clears the tooltip.
  struct Row {
    std::optional<std::string> stored, next, expected;
  };
  for (const Row& row :
       {Row{"Install", "Needs 200 MB", "Install\nNeeds 200 MB"},
        Row{"Install", "Install", "Install"}, Row{"Other", "Needs 200 MB", "Needs 200 MB"},
        Row{"Install\nNeeds 200 MB", "More", "More"}, Row{std::nullopt, "First", "First"},
        Row{"Install", std::nullopt, std::nullopt}}) {
    // Clearing first keeps a row from being combined with the text the previous row left behind.
    button->setToolTip(std::nullopt);
    if (row.stored) button->setToolTip(row.stored);
    button->setToolTip(row.next);
    EXPECT_EQ(button->toolTip(), row.expected);
  }
}

TEST_F(Buttons, FocusRingFromTabHiddenWhileHoveredOrPressed) {
  window->keyDown(kit::Event::keyDown(kit::KeyCode::tab));
  ASSERT_EQ(window->firstResponder(), button.get());
  EXPECT_TRUE(button->flag() & focused);
  auto ring = button->focusRing();
  ASSERT_EQ(ring->superlayer(), button->layer().get());
  // The frame is in the button layer's coordinates: 2 points out on every side, so 120 + 4 = 124
  // and 24 + 4 = 28.
  EXPECT_EQ(ring->frame(), Rect(-2, -2, 124, 28));
  EXPECT_EQ(ring->cornerRadius(), 4);
  EXPECT_EQ(ring->borderColor(), (kit::Color{1, 0, 0, 1}));
  moveTo(*window, kInside);
  // The ring is taken out of the layer tree, not made transparent, and the same ring object is put
  // back later.
  EXPECT_EQ(ring->superlayer(), nullptr) << "no ring while hovered";
  moveTo(*window, kOutside);
  EXPECT_EQ(ring->superlayer(), button->layer().get()) << "back when the pointer leaves";
  // Space clicks the focused button.
  window->sendEvent(kit::Event::keyDown(kit::KeyCode::space));
  EXPECT_TRUE(runUntil([&] { return clicks == 1; }));
  // Giving up the focus clears the bit and removes the ring together.
  window->makeFirstResponder(nullptr);
  EXPECT_EQ(button->flag() & focused, 0u);
  EXPECT_EQ(ring->superlayer(), nullptr);
  button->setEnabled(false);
  EXPECT_FALSE(button->becomeFirstResponder()) << "a disabled button refuses the focus";
}

TEST_F(Buttons, LeavingTheWindowDropsThePressAndTheTooltip) {
  button->setToolTip("Bye");
  moveTo(*window, kInside);
  ASSERT_TRUE(runUntil([&] { return button->shownToolTip() != nullptr; }, 3));
  // The press comes after the tip is up, so one removal from the window has to undo both.
  press(*window, kInside);
  auto keep = button;
  button->removeFromSuperview();
  EXPECT_FALSE(keep->hasPressed());
  EXPECT_EQ(keep->shownToolTip(), nullptr);
}

TEST_F(Buttons, StylesFollowTheirStates) {
  auto support = NPLoadFromInterface<NPSupportButton>(Rect(20, 20, 100, 40));
  support->setEnabled(false);
  EXPECT_EQ(support->layer()->backgroundColor(), (kit::Color{1, 1, 1, 1}))
      << "no disabled colours of its own";
  // The disabled opacity depends on the style: 0.4 here, 0.3 for the primary button, and no change
  // for icon buttons.
  EXPECT_FLOAT_EQ(support->layer()->opacity(), 0.4f);
  EXPECT_FLOAT_EQ(support->layer()->shadowOpacity(), 0.8f);

  // All three images may be null; the state and opacity checks need none.
  auto icon = NPIconButton::initWithDefaultImage(nullptr, nullptr, nullptr);
  EXPECT_EQ(icon->flag(), active);
  icon->setEnabled(false);
  EXPECT_FLOAT_EQ(icon->layer()->opacity(), 1.0f) << "icon buttons never fade";

  // Interface-made buttons draw only their own ring; code-made ones keep the toolkit's type.
  EXPECT_EQ(button->focusRingType(), kit::FocusRingType::none);
  EXPECT_EQ(NPPrimaryButton(Rect()).focusRingType(), kit::FocusRingType::defaultType);
}

TEST(ButtonCells, PrimaryTitleRectIsInsetAndCentred) {
  // The sides are inset by 18 each, so 140 - 36 = 104. The y is half the spare height less one,
  // (36 - 18) / 2 - 1 = 8, and so becomes -1 when the title is as high as the cell.
  EXPECT_EQ(NPPrimaryButtonCell::titleRect(Rect(0, 0, 140, 36), 18), Rect(18, 8, 104, 18));
  EXPECT_EQ(NPPrimaryButtonCell::titleRect(Rect(0, 0, 100, 20), 20), Rect(18, -1, 64, 20));
}

TEST_F(Buttons, DotAndDragView) {
  auto dot = NPLoadFromInterface<NPDotButton>(Rect(300, 150, 12, 12));
  window->contentView()->addSubview(dot);
  int dotClicks = 0;
  dot->setAction([&](kit::Control&) { ++dotClicks; });
  moveTo(*window, kOutside);  // the window places the new tracking area
  moveTo(*window, {306, 156});
  EXPECT_TRUE(dot->isMouseInside());
  press(*window, {306, 156});
  release(*window, {306, 156});
  // No run loop turn comes between the release and this check: the dot's action runs at once,
  // unlike the primary button's.
  EXPECT_EQ(dotClicks, 1);
  EXPECT_TRUE(dot->becomeFirstResponder());
  // Half of the 12-point side, which makes the square a circle.
  EXPECT_EQ(dot->layer()->cornerRadius(), 6);
  // The dot shows focus by colouring its own border, which turns clear again when the focus goes.
  EXPECT_EQ(dot->layer()->borderColor(), kit::Color::redColor());
  dot->resignFirstResponder();
  EXPECT_EQ(dot->layer()->borderColor(), kit::Color::clearColor());
  EXPECT_TRUE(NPIView(Rect()).mouseDownCanMoveWindow());
}

}  // namespace
