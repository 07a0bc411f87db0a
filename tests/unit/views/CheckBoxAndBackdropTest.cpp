// The checkbox (its state, the change reports, its ring), the additional-checkbox cell, and the
// backdrop views: the mask that swallows the mouse and reports clicks, the background colour.
#include <gtest/gtest.h>

#include "Core/View/NPBackgroundView.h"
#include "Core/View/NPCheckBox.h"
#include "Core/View/NPIAdditinalCheckboxButtonCell.h"
#include "Core/View/NPMaskView.h"
#include "Platform/Kit/Filter.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/Screen.h"
#include "tests/unit/views/ComponentFixture.h"

namespace {

using kit::Point;
using kit::Rect;

class CheckBoxes : public viewtest::ComponentTest {};

// The box covers x 20 to 36 and y 40 to 56 in the window, so the presses at (28, 48) hit its
// centre.
TEST_F(CheckBoxes, TogglesAndReportsEveryChange) {
  auto window = makeWindow(Rect(100, 100, 200, 100));
  auto box = NPLoadFromInterface<NPCheckBox>(Rect(20, 40, 16, 16));
  window->contentView()->addSubview(box);
  std::vector<std::string> reports;
  // Each change reaches the observer twice, first as prior and then as after, and both reports
  // carry the old and the new value. The strings keep that order.
  box->addObserver([&](NPCheckBox&, const NPCheckBox::Change& c) {
    reports.push_back(c.key + (c.isPrior ? " prior " : " after ") + std::to_string(c.oldValue) +
                      "->" + std::to_string(c.newValue));
  });
  EXPECT_FALSE(box->checked());
  EXPECT_EQ(box->image()->name(), "IconCheckbox");
  press(*window, {28, 48});
  // The pressed state lasts only between the two events. The box's checked state is read after the
  // release, because a click needs both halves.
  EXPECT_TRUE(box->pressed());
  release(*window, {28, 48});
  EXPECT_FALSE(box->pressed());
  EXPECT_TRUE(box->checked());
  EXPECT_EQ(box->image()->name(), "IconCheckmark");
  press(*window, {28, 48});
  release(*window, {28, 48});
  EXPECT_FALSE(box->checked());
  box->setChecked(false);  // the same value is still reported
  // Three changes give six reports: the two clicks toggle 0->1 and 1->0, and the explicit
  // setChecked(false) adds a 0->0 pair.
  EXPECT_EQ(reports, (std::vector<std::string>{"checked prior 0->1", "checked after 0->1",
                                               "checked prior 1->0", "checked after 1->0",
                                               "checked prior 0->0", "checked after 0->0"}));
  // A release outside is no click.
  press(*window, {28, 48});
  // (150, 80) lies inside the 200 by 100 window but well past the box, whose far corner is at (36,
  // 56). Had the release counted, the box would now be checked.
  release(*window, {150, 80});
  EXPECT_FALSE(box->checked());
}

TEST_F(CheckBoxes, OwnerActionReplacesTheToggle) {
  auto box = NPLoadFromInterface<NPCheckBox>(Rect(20, 40, 16, 16));
  int hits = 0;
  // Setting an action takes the place of the built-in toggle, so a click runs the action once and
  // leaves the checked state alone.
  box->setAction([&](kit::Control&) { ++hits; });
  box->performClick();
  EXPECT_EQ(hits, 1);
  EXPECT_FALSE(box->checked()) << "the owner toggles it itself";
}

TEST_F(CheckBoxes, FocusRingOutsideTheFrame) {
  auto window = makeWindow(Rect(100, 100, 200, 100));
  auto box = NPLoadFromInterface<NPCheckBox>(Rect(20, 40, 16, 16));
  window->contentView()->addSubview(box);
  // The box is the only view the test adds, so Tab has to land on it.
  window->keyDown(kit::Event::keyDown(kit::KeyCode::tab));
  ASSERT_TRUE(box->isFocused());
  // The ring hangs in the box's own layer, so its frame is in the box's coordinates: 2 points
  // beyond each side puts the origin at -2 and makes the size 16 + 2 + 2 = 20.
  ASSERT_EQ(box->focusRing()->superlayer(), box->layer().get());
  EXPECT_EQ(box->focusRing()->frame(), Rect(-2, -2, 20, 20));
  EXPECT_EQ(box->focusRing()->cornerRadius(), 4);
  EXPECT_EQ(box->focusRing()->borderColor(), kit::Color::redColor());
  window->sendEvent(kit::Event::keyDown(kit::KeyCode::space));
  EXPECT_TRUE(box->checked()) << "space clicks it";
  // Losing the focus takes the ring out of the layer tree, but focusRing() still returns the layer
  // object.
  window->makeFirstResponder(nullptr);
  EXPECT_EQ(box->focusRing()->superlayer(), nullptr);
  // Also a disabled checkbox accepts the focus when asked.
  box->setEnabled(false);
  EXPECT_TRUE(box->becomeFirstResponder());
}

// With equal last arguments the title stays put. With 20 and 14 it moves by (14 - 20) / 2 = -3 in
// y, while x, width and height are kept.
TEST(AdditionalCheckboxCell, MovesTheTitleByHalfTheDifference) {
  EXPECT_EQ(NPIAdditinalCheckboxButtonCell::movedTitleRect(Rect(20, 0, 100, 20), 20, 20),
            Rect(20, 0, 100, 20));
  EXPECT_EQ(NPIAdditinalCheckboxButtonCell::movedTitleRect(Rect(20, 0, 100, 20), 20, 14),
            Rect(20, -3, 100, 20));
}

// Counts the presses that get through to it, so a count of zero shows that the view above took
// them.
class Recorder : public kit::View {
 public:
  using View::View;
  int presses = 0;
  void mouseDown(const kit::Event&) override { ++presses; }
};

class MaskDelegate : public NPMaskViewDelegate {
 public:
  int clicks = 0;
  void maskViewDidClick(NPMaskView&) override { ++clicks; }
};

class Backdrops : public viewtest::ComponentTest {};

TEST_F(Backdrops, MaskSwallowsTheMouseAndReportsClicks) {
  auto window = makeWindow(Rect(100, 100, 300, 200));
  // Without this the window would stay put under any drag, and the check of its origin would prove
  // nothing about the mask.
  window->setMovableByWindowBackground(true);
  auto under = std::make_shared<Recorder>(Rect(0, 0, 300, 200));
  window->contentView()->addSubview(under);
  auto mask = std::make_shared<NPMaskView>(Rect(0, 0, 300, 200));
  // Added after the recorder and with the same frame, the mask lies on top of it and is the first
  // to be hit.
  window->contentView()->addSubview(mask);
  auto delegate = std::make_shared<MaskDelegate>();
  mask->setDelegate(delegate);
  const Point origin = window->frame().origin;
  press(*window, {150, 100});
  // The pointer moves 40 points each way but stays inside the mask, so the release still counts as
  // one click.
  drag(*window, {190, 140});
  release(*window, {190, 140});
  EXPECT_EQ(under->presses, 0);
  EXPECT_EQ(window->frame().origin, origin) << "a press on the mask never drags the window";
  EXPECT_EQ(delegate->clicks, 1);
  EXPECT_FALSE(mask->mouseDownCanMoveWindow());
}

TEST_F(Backdrops, MaskFiltersAndTint) {
  NPMaskView mask(Rect(0, 0, 100, 100));
  EXPECT_FLOAT_EQ(mask.blurRadius(), 3.0f);
  EXPECT_FLOAT_EQ(mask.saturationFactor(), 2.0f);
  ASSERT_EQ(mask.layer()->backgroundFilters().size(), 1u);
  EXPECT_EQ(mask.layer()->backgroundFilters()[0]->name(), "CIGaussianBlur");
  EXPECT_EQ(mask.layer()->backgroundFilters()[0]->valueForKey("inputRadius"), 3.0);
  EXPECT_TRUE(mask.layer()->masksToBounds());
  // A new radius must leave a single filter in the list rather than add a second one beside the
  // old.
  mask.setBlurRadius(0);
  ASSERT_EQ(mask.layer()->backgroundFilters().size(), 1u);
  EXPECT_EQ(mask.layer()->backgroundFilters()[0]->blurRadius(), 0.0) << "rebuilt, no blur";
  mask.setTintColor(kit::Color{0, 0, 0, 0.2});
  EXPECT_EQ(mask.layer()->backgroundColor(), (kit::Color{0, 0, 0, 0.2}));
  mask.setTintColor(std::nullopt);
  EXPECT_EQ(mask.layer()->backgroundColor(), (kit::Color{0, 0, 0, 0.2})) << "none keeps it";
}

TEST_F(Backdrops, BackgroundColours) {
  // A view built from a frame starts clear, while one loaded through a coder starts with an opaque
  // light grey.
  NPBackgroundView code(Rect(0, 0, 10, 10));
  EXPECT_EQ(code.backgroundColor(), kit::Color::clearColor());
  NPBackgroundView loaded(NPCoder{Rect(0, 0, 10, 10)});
  EXPECT_EQ(loaded.backgroundColor(), (kit::Color{233 / 255.0, 233 / 255.0, 233 / 255.0, 1}));
  loaded.setBackgroundColor(kit::Color::whiteColor());
  EXPECT_EQ(loaded.layer()->backgroundColor(), kit::Color::whiteColor());
  EXPECT_FALSE(loaded.wantsScrollEventsForSwipeTrackingOnAxis(NPGestureAxis::horizontal));
  EXPECT_TRUE(loaded.wantsScrollEventsForSwipeTrackingOnAxis(NPGestureAxis::vertical));
}

}  // namespace
