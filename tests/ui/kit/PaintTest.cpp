// What a change costs to draw: the window gathers invalidations and draws once, only their
// union; layers composed apart for opacity or a shadow use images of their own size; a blurred
// backdrop is computed once and again only when what lies behind changes.
#include "Platform/Kit/Filter.h"
#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Layer.h"
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::Color;
using kit::Rect;

// Plain coloured views are changed in a window, and the window's paint statistics tell how often
// it drew, where, and how many offscreen pixels and backdrop blurs it took. A change alone must
// only record a rectangle; the drawing happens when paint() calls displayIfNeeded. SetUp does the
// first full paint and clears the counters, so the numbers in a test come from its own changes.
// The last test also relies on the order in which views are added, since later ones lie in front.
class Fill : public kit::View {
 public:
  Fill(const Rect& frame, Color color) : View(frame), color(color) {}
  void draw(const Rect&, kit::GraphicsContext& context) override {
    context.setFillColor(color);
    context.fillRect(bounds());
  }
  // Assigning a new colour does not ask for a redraw; setNeedsDisplay has to follow, as the blur
  // test does.
  Color color;
};

// Members are public because the case table's lambdas reach them through a PaintTest reference,
// which protected access would not allow from the test's derived class.
class PaintTest : public KitTest {
 public:
  void SetUp() override {
    KitTest::SetUp();
    window = makeWindow(Rect(100, 100, 600, 420));
    content = window->contentView().get();
    button = addView<Fill>(*content, Rect(250, 40, 100, 24), Color::blueColor());
    other = addView<Fill>(*content, Rect(20, 300, 80, 30), Color::redColor());
    // Done before the statistics are reset, or the whole-window paint would count in each test.
    window->displayIfNeeded();  // the first, whole paint
    window->resetPaintStatistics();
  }
  // Draws what is pending, as the next turn of the event loop would.
  void TearDown() override { KitTest::TearDown(); }
  // Hands out a reference, not a copy, so the tests check its values before they paint again.
  const kit::PaintStatistics& paint() {
    window->displayIfNeeded();
    return window->paintStatistics();
  }

  std::shared_ptr<KeyWindow> window;
  kit::View* content = nullptr;
  std::shared_ptr<Fill> button, other;
};

TEST_F(PaintTest, ChangesDrawOnlyWhereTheyAreOncePerTurn) {
  struct Case {
    const char* what;
    std::function<void(PaintTest&)> change;
    Rect painted;
  };
  // The union of two views runs from the least x and y to the greatest: x 20 to 350 and y 40 to
  // 330, so 330 by 290. The move from y 40 to 60 leaves a strip from 40 to 84, 44 high, covering
  // both places.
  const Case cases[] = {
      {"a view asks to be drawn again", [](PaintTest& t) { t.button->setNeedsDisplay(true); },
       Rect(250, 40, 100, 24)},
      {"a part of a view",
       [](PaintTest& t) { t.button->setNeedsDisplayInRect(Rect(0, 0, 10, 10)); },
       Rect(250, 40, 10, 10)},
      {"two views in one turn: one paint of their union",
       [](PaintTest& t) {
         t.button->setNeedsDisplay(true);
         t.other->setNeedsDisplay(true);
         // Asking again for a view that is already waiting must add neither a paint nor any area.
         t.button->setNeedsDisplay(true);
       },
       Rect(20, 40, 330, 290)},
      {"a layer property",
       [](PaintTest& t) {
         t.button->setWantsLayer(true);
         t.button->layer()->setBorderWidth(1);
       },
       Rect(250, 40, 100, 24)},
      {"a move: the old place and the new",
       [](PaintTest& t) {
         t.button->setFrameOrigin({250, 60});
       },
       Rect(250, 40, 100, 44)},
      {"hiding", [](PaintTest& t) { t.other->setHidden(true); }, Rect(20, 300, 80, 30)},
      {"removal", [](PaintTest& t) { t.other->removeFromSuperview(); }, Rect(20, 300, 80, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh window, because a moved, hidden or removed view would spoil the next
    // one. The framework's own TearDown later finds windows_ already empty.
    SetUp();
    c.change(*this);
    EXPECT_EQ(window->paintStatistics().paintCount, 0u) << "nothing is drawn before the turn";
    const auto& s = paint();
    EXPECT_EQ(s.paintCount, 1u);
    EXPECT_EQ(s.lastPaintedRect, c.painted);
    EXPECT_EQ(s.lastPaintedArea, c.painted.width() * c.painted.height());
    // The count stays at 1, so a turn with nothing pending does not paint.
    EXPECT_EQ(paint().paintCount, 1u) << "nothing left to draw";
    TearDown();
  }
}

TEST_F(PaintTest, RingOutsideTheBoundsIsDrawnWhenItComesAndWhenItGoes) {
  button->setWantsLayer(true);
  // Draws the change to a layer first, so that the next painted rectangle comes from the ring
  // alone.
  paint();
  auto ring = std::make_shared<kit::Layer>();
  ring->setAnchorPoint({0, 0});
  ring->setFrame(Rect(-2, -2, 104, 28));
  ring->setBorderWidth(2);
  ring->setBorderColor(Color::redColor());
  button->layer()->addSublayer(ring);
  // The ring's frame is relative to the button: 250 - 2 = 248 and 40 - 2 = 38, with 2 points added
  // on each side of 100 by 24.
  EXPECT_EQ(paint().lastPaintedRect, Rect(248, 38, 104, 28));
  ring->removeFromSuperlayer();
  EXPECT_EQ(paint().lastPaintedRect, Rect(248, 38, 104, 28));
  auto image = window->renderToImage();
  // The point is inside the ring's former left border, x 248 to 250, so red here would mean that
  // the old ring was left standing.
  EXPECT_NE(image->colorAt({249, 50}), std::optional<Color>(Color::redColor()));
}

TEST_F(PaintTest, LayersComposedApartUseImagesOfTheirOwnSize) {
  button->setWantsLayer(true);
  button->layer()->setOpacity(0.4f);  // a disabled button
  const auto& faded = paint();
  EXPECT_GT(faded.lastOffscreenPixels, 0u);
  // Allows the 100 by 24 button a margin of 5 on each side, 3740 pixels, far less than the
  // window's 600 by 420.
  EXPECT_LE(faded.lastOffscreenPixels, 110u * 34u);

  // Full opacity again, so that the shadow is what calls for an offscreen image.
  button->layer()->setOpacity(1);
  button->layer()->setShadowOpacity(0.8f);
  button->layer()->setShadowRadius(8);
  button->layer()->setShadowOffset({0, 2});
  const auto& shadowed = paint();
  EXPECT_GT(shadowed.lastOffscreenPixels, 0u);
  EXPECT_LE(shadowed.lastOffscreenPixels, 150u * 80u) << "the layer and its shadow's reach";
  // The shadow is drawn where it falls, and asked for: the painted part holds it.
  EXPECT_TRUE(shadowed.lastPaintedRect.contains(Rect(240, 30, 120, 44)));

  button->layer()->setShadowPath(kit::BezierPath::rect(button->bounds()));
  button->layer()->setOpacity(1);
  paint();
  auto image = window->renderToImage();
  // Four points below the button's bottom edge at 40: the offset lifts the shadow by 2, but its
  // radius of 8 still reaches down here.
  ASSERT_TRUE(image->colorAt({300, 36}));
  EXPECT_LT(image->colorAt({300, 36})->red, 0.99) << "a path's shadow falls as well";
}

TEST_F(PaintTest, BackdropBlurIsComputedOnceAndAgainOnlyWhenTheBackdropChanges) {
  // Covers the whole content and is added after button and other, so both lie behind it; card and
  // onCard come later and lie in front.
  auto mask = addView<kit::View>(*content, content->bounds());
  mask->setWantsLayer(true);
  auto blur = kit::Filter::filterWithName("CIGaussianBlur");
  blur->setDefaults();
  blur->setValue("inputRadius", 3);
  mask->layer()->setBackgroundFilters({blur});
  EXPECT_EQ(mask->layer()->backgroundBlurRadius(), 3);
  auto card = addView<Fill>(*content, Rect(150, 110, 300, 200), Color::whiteColor());
  auto onCard = addView<Fill>(*card, Rect(20, 20, 100, 24), Color::blueColor());
  paint();
  EXPECT_EQ(window->paintStatistics().backdropBlurCount, 1u);

  for (int frame = 0; frame < 5; ++frame) {  // a button on the popup card hovered in and out
    onCard->color = frame % 2 ? Color::blueColor() : Color{0.1, 0.6, 1, 1};
    onCard->setNeedsDisplay(true);
    paint();
  }
  EXPECT_EQ(window->paintStatistics().backdropBlurCount, 1u) << "kept, not computed per frame";
  // The hovered view's place in the window: 150 + 20 and 110 + 20. The mask behind it is not
  // repainted as a whole.
  EXPECT_EQ(window->paintStatistics().lastPaintedRect, Rect(170, 130, 100, 24));

  other->color = Color{0, 1, 0, 1};  // behind the mask
  other->setNeedsDisplay(true);
  paint();
  EXPECT_EQ(window->paintStatistics().backdropBlurCount, 2u);
  paint();  // the blur's reach beyond the change is drawn on the next turn
  const auto whole = window->renderToImage();
  // The middle of other, clear of the card, which starts at x 150. It is seen through the mask, so
  // green here shows that the blur was taken from the new backdrop.
  auto shownGreen = whole->colorAt({60, 315});
  ASSERT_TRUE(shownGreen);
  EXPECT_GT(shownGreen->green, 0.5);
}

}  // namespace
}  // namespace kittest
