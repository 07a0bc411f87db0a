// Rendering: a window with layered views drawn to a PNG beside the test results, checked at
// known bottom-up points.
#include <filesystem>

#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/Button.h"
#include "Platform/Kit/GradientLayer.h"
#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/ScrollView.h"
#include "Platform/Kit/TextField.h"
#include "Platform/Kit/TextView.h"
#include "tests/support/PixelMatch.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::Color;
using kit::Point;
using kit::Rect;

// Fills its bounds with one colour through the drawing context.
class SwatchView : public kit::View {
 public:
  SwatchView(const Rect& frame, Color color) : View(frame), color_(color) {}
  void draw(const Rect&, kit::GraphicsContext& context) override {
    context.setFillColor(color_);
    context.fillRect(bounds());
  }

 private:
  Color color_;
};

::testing::AssertionResult near(std::optional<Color> actual, Color expected,
                                double tolerance = 0.06) {
  // Alpha is compared as well, so expected colours must state the alpha of the finished image: the
  // half-transparent black over white is expected as opaque grey.
  return testsupport::pixelNear(actual, expected, tolerance, testsupport::Alpha::compared);
}

// How many pixels inside rect (points) are darker than mid-grey.
int darkPixels(const kit::Image& image, const Rect& rect) {
  int n = 0;
  // Starting half a point in and stepping by one samples the middle of each cell. A point outside
  // the image has no colour and is not counted. The sum of the three channels goes up to 3, so 1.5
  // is mid-grey.
  for (double y = rect.minY() + 0.5; y < rect.maxY(); y += 1)
    for (double x = rect.minX() + 0.5; x < rect.maxX(); x += 1)
      if (auto c = image.colorAt({x, y}); c && c->red + c->green + c->blue < 1.5) ++n;
  return n;
}

// One scene shared by the layer tests: a red card with a blue border, a gradient strip, a green
// bar and a half-transparent square on white. The pieces don't overlap, so a wrong pixel points to
// one of them.
class RenderTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    window = makeWindow(Rect(40, 40, 200, 120));
    window->setBackgroundColor(Color::whiteColor());
    kit::View& content = *window->contentView();

    card = addView<kit::View>(content, Rect(20, 20, 120, 80));
    card->setWantsLayer(true);
    card->layer()->setBackgroundColor(Color::redColor());
    card->layer()->setCornerRadius(20);
    // The border lies inside the card's edge: with the card at x 20 to 140 and y 20 to 100, blue
    // is expected from 20 to 24 on the left and from 96 to 100 at the top.
    card->layer()->setBorderWidth(4);
    card->layer()->setBorderColor(Color::blueColor());

    auto strip = addView<kit::View>(content, Rect(150, 10, 40, 100));
    strip->setWantsLayer(true);
    auto gradient = std::make_shared<kit::GradientLayer>();
    gradient->setAnchorPoint({0, 0});
    // Sublayers use the strip's own coordinates, so its bounds, not its frame, make the gradient
    // fill it.
    gradient->setFrame(strip->bounds());
    gradient->setColors({Color::blackColor(), Color::whiteColor()});
    // Start and end are fractions of the layer's size. Both have y 0.5, so the colour changes from
    // left to right alone, black at x 150 and white at x 190.
    gradient->setStartPoint({0, 0.5});
    gradient->setEndPoint({1, 0.5});
    strip->layer()->addSublayer(gradient);

    addView<SwatchView>(content, Rect(0, 0, 200, 6), Color{0, 1, 0, 1});  // along the bottom

    auto faded = addView<kit::View>(content, Rect(0, 100, 16, 16));
    faded->setWantsLayer(true);
    faded->layer()->setBackgroundColor(Color::blackColor());
    // Half of black over the white window gives the grey of 0.5 that the layer test looks for at
    // (8, 108).
    faded->layer()->setOpacity(0.5);
  }

  std::shared_ptr<KeyWindow> window;
  std::shared_ptr<kit::View> card;
};

// A picture is read by the toolkit's own reader its name gives; a name that lies about the
// format, or gives none, still reads by the contents.
TEST_F(RenderTest, ImagesReadWhateverTheirNameSays) {
  const std::string png = testsupport::resultsDir() + "/kit_render_read.png";
  ASSERT_TRUE(window->displayToPNG(png));
  for (const char* suffix : {".png", ".PNG", ".bmp", ""}) {
    SCOPED_TRACE(std::string("named *") + suffix);
    const std::string path = testsupport::resultsDir() + "/kit_render_read_copy" + suffix;
    std::filesystem::copy_file(png, path, std::filesystem::copy_options::overwrite_existing);
    auto image = kit::Image::imageWithContentsOfFile(path);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (kit::Size{200, 120}));
    EXPECT_TRUE(near(image->colorAt({80, 60}), Color::redColor()));
    std::filesystem::remove(path);
  }
}

TEST_F(RenderTest, LayersDrawAtTheirBottomUpPlaces) {
  const std::string path = testsupport::resultsDir() + "/kit_render_layers.png";
  ASSERT_TRUE(window->displayToPNG(path));
  EXPECT_GT(std::filesystem::file_size(path), 0u);
  // The file is read back and the checks run on that, so they cover writing and loading the PNG
  // along with the drawing.
  auto image = kit::Image::imageWithContentsOfFile(path);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), (kit::Size{200, 120}));

  struct Case {
    const char* what;
    Point at;
    Color expected;
  };
  // The corner's arc has its centre at (40, 40) and a radius of 20. The point (21.5, 21.5) is
  // about 26 away from it, so it must show the window's white, although it lies within the card's
  // frame.
  const Case cases[] = {
      {"card fill", {80, 60}, Color::redColor()},
      {"card border, left side", {21.5, 60}, Color::blueColor()},
      {"card border, top side", {80, 98}, Color::blueColor()},
      {"outside the rounded corner", {21.5, 21.5}, Color::whiteColor()},
      {"green strip at the bottom", {100, 2}, {0, 1, 0, 1}},
      {"white at the top", {100, 117}, Color::whiteColor()},
      {"gradient, left end", {151, 60}, Color::blackColor()},
      {"gradient, right end", {189, 60}, Color::whiteColor()},
      {"half-transparent black", {8, 108}, {0.5, 0.5, 0.5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(near(image->colorAt(c.at), c.expected));
  }
}

TEST_F(RenderTest, ClippingAndShadowsFollowTheLayer) {
  // In the window the child covers x 10 to 50 and y 50 to 70, so it starts 10 points left of the
  // card.
  auto child = addView<SwatchView>(*card, Rect(-10, 30, 40, 20), Color{0, 0, 0, 1});
  auto before = window->renderToImage();
  EXPECT_TRUE(near(before->colorAt({15, 60}), Color::blackColor()));  // sticks out of the card
  // Cuts the child at the card's edge: x 15 turns white, while x 30, inside the card, stays black.
  card->layer()->setMasksToBounds(true);
  auto clipped = window->renderToImage();
  EXPECT_TRUE(near(clipped->colorAt({15, 60}), Color::whiteColor()));
  EXPECT_TRUE(near(clipped->colorAt({30, 60}), Color::blackColor()));

  // Clipping is still on. It applies to what the card contains, and the shadow must show outside
  // the card all the same.
  card->layer()->setShadowOpacity(1);
  card->layer()->setShadowOffset({0, -8});
  card->layer()->setShadowRadius(2);
  auto shadowed = window->renderToImage();
  // Moved down by 8, the shadow reaches y 12 even before blurring, so (80, 15) is in it, below the
  // card's edge at 20 and above the green bar, which ends at 6. The point at y 115 is on the side
  // the shadow moves away from.
  ASSERT_TRUE(shadowed->colorAt({80, 15}));
  EXPECT_LT(shadowed->colorAt({80, 15})->red, 0.5);  // the shadow falls below the card
  EXPECT_TRUE(near(shadowed->colorAt({80, 115}), Color::whiteColor()));
  ASSERT_TRUE(window->displayToPNG(testsupport::resultsDir() + "/kit_render_shadow.png"));
}

TEST_F(RenderTest, PathsWithTangentArcsFillTheirOutline) {
  // A bubble outline as the tooltip draws it: lines joined by tangent arcs of radius 10.
  class Bubble : public kit::View {
   public:
    using View::View;
    void draw(const Rect&, kit::GraphicsContext& context) override {
      const Rect r = bounds();
      kit::BezierPath path;
      // Starts one radius to the right of the top left corner, where the last arc ends, so that
      // close() has no gap to bridge.
      path.moveTo({r.minX() + 10, r.maxY()});
      // Takes the corner, then a point on the edge that leaves it, then the radius. The path runs
      // straight to where the arc begins and stops where it touches the next edge, so the four
      // calls also draw the sides, clockwise from the top.
      path.appendArc({r.maxX(), r.maxY()}, {r.maxX(), r.minY()}, 10);
      path.appendArc({r.maxX(), r.minY()}, {r.minX(), r.minY()}, 10);
      path.appendArc({r.minX(), r.minY()}, {r.minX(), r.maxY()}, 10);
      path.appendArc({r.minX(), r.maxY()}, {r.maxX(), r.maxY()}, 10);
      path.close();
      context.setFillColor(Color::blueColor());
      context.fill(path);
    }
  };
  auto window2 = makeWindow(Rect(300, 40, 60, 40));
  window2->setBackgroundColor(Color::whiteColor());
  addView<Bubble>(*window2->contentView(), Rect(0, 0, 60, 40));
  auto image = window2->renderToImage();
  EXPECT_TRUE(near(image->colorAt({30, 20}), Color::blueColor()));
  EXPECT_TRUE(near(image->colorAt({30, 39}), Color::blueColor()));     // straight top edge
  // The corner arc's centre is at (10, 10), about 13.4 away from this point, which is more than
  // the radius of 10.
  EXPECT_TRUE(near(image->colorAt({0.5, 0.5}), Color::whiteColor()));  // rounded corner
  EXPECT_TRUE(near(image->colorAt({59.5, 39.5}), Color::whiteColor()));
}

TEST_F(RenderTest, TextLandsInsideItsViews) {
  auto window2 = makeWindow(Rect(300, 200, 320, 200));
  window2->setBackgroundColor(Color::whiteColor());
  kit::View& content = *window2->contentView();
  auto title = kit::TextField::labelWithString("Corvane Installer");
  title->setFont(kit::Font::systemFontOfSize(20, kit::FontWeight::medium));
  // The label was sized for its default font, so it is measured again after the larger one is set;
  // the checks below rely on its frame.
  title->sizeToFit();
  title->setFrameOrigin({20, 160});
  content.addSubview(title);

  auto scroll = addView<kit::ScrollView>(content, Rect(20, 60, 280, 80));
  scroll->setBorderType(kit::BorderType::lineBorder);
  scroll->setHasVerticalScroller(true);
  auto text = std::make_shared<kit::TextView>();
  text->setFont(kit::Font::systemFontOfSize(13));
  text->setString(
      "Checking for updates. The installer downloads the newest version of the application "
      "and its modules, verifies every package and installs them in place. This text is long "
      "enough to wrap over several lines and to scroll.");
  // The text starts at the top of the scroll view without any scrolling call; the dark pixels
  // counted there depend on it.
  scroll->setDocumentView(text);

  auto button = addView<kit::Button>(content, Rect(200, 15, 100, 30));
  button->setTitle("Continue");
  button->setFont(kit::Font::systemFontOfSize(14, kit::FontWeight::medium));

  auto image = window2->renderToImage();
  ASSERT_TRUE(window2->displayToPNG(testsupport::resultsDir() + "/kit_render_text.png"));
  const Rect titleFrame = title->frame();
  EXPECT_GT(darkPixels(*image, titleFrame), 40);
  // The band from just above the scroll view, which ends at 140, up to the title's bottom edge at
  // 160 must stay empty, so neither text spills out of its view.
  EXPECT_EQ(darkPixels(*image, Rect(20, 145, 280, titleFrame.minY() - 145)), 0);
  // The text view shows its first lines at the top of the scroll view.
  EXPECT_GT(darkPixels(*image, Rect(22, 120, 250, 18)), 40);
  // Set in from the button's frame by 10 at the sides and 5 above and below, so that its outline
  // is not counted as text.
  EXPECT_GT(darkPixels(*image, Rect(210, 20, 80, 20)), 20);  // the button's title
}

}  // namespace
}  // namespace kittest
