// The looks of the component set, read back from the pixels of the gallery's pages: per style
// and state a few sample points (fill, border, corner, title ink, underline, focus ring), not
// golden images. The pages are rendered once and written to the test results for a look by eye.
#include <gtest/gtest.h>

#include <map>

#include "Core/View/NPButtonColors.h"
#include "Platform/Kit/Image.h"
#include "tests/support/Sandbox.h"
#include "tests/unit/views/ComponentFixture.h"
#include "tools/view-gallery/NPViewGallery.h"

namespace {

using namespace NPButtonColors;
using kit::Color;
using kit::Point;
using kit::Rect;
using viewtest::looksLike;
using viewtest::over;

const Color P = NPGalleryBackground();

enum class Where {
  fill,         // inside, left of the title
  border,       // on the left edge, half a point in
  thickBorder,  // one point in (a 2-point border)
  corner,       // the bottom-left corner pixel: the page shows through a rounded corner
  ink,          // the strongest title pixel
  underline,    // the line along the bottom edge, under the title
  ring,         // one point outside the left edge
  centre,
  upperLeft,  // 4 points in from the top-left corner
};

struct LookRow {
  std::string page, state;
  Where where;
  Color expected;
  double tolerance = 0.04;
};

std::string name(Where w) {
  static const std::map<Where, std::string> names = {
      {Where::fill, "fill"},     {Where::border, "border"}, {Where::thickBorder, "thickBorder"},
      {Where::corner, "corner"}, {Where::ink, "ink"},       {Where::underline, "underline"},
      {Where::ring, "ring"},     {Where::centre, "centre"}, {Where::upperLeft, "upperLeft"}};
  return names.at(w);
}

class GalleryLook : public viewtest::ComponentTest, public ::testing::WithParamInterface<LookRow> {
 protected:
  static void SetUpTestSuite() {
    kit::Application::shared();
    pages_ = new std::vector<NPGalleryPage>(NPGalleryPages());
    images_ = new std::map<std::string, std::shared_ptr<kit::Image>>();
    for (auto& page : *pages_) {
      auto image = page.window->renderToImage();
      image->writePNG(testsupport::resultsDir() + "/gallery-" + page.name + ".png");
      (*images_)[page.name] = image;
    }
  }
  static void TearDownTestSuite() {
    delete pages_;
    delete images_;
  }
  static const NPGalleryPage& page(const std::string& name) {
    for (auto& p : *pages_)
      if (p.name == name) return p;
    throw std::runtime_error("no page " + name);
  }
  static std::vector<NPGalleryPage>* pages_;
  static std::map<std::string, std::shared_ptr<kit::Image>>* images_;
};

std::vector<NPGalleryPage>* GalleryLook::pages_ = nullptr;
std::map<std::string, std::shared_ptr<kit::Image>>* GalleryLook::images_ = nullptr;

TEST_P(GalleryLook, SamplePoint) {
  const LookRow& row = GetParam();
  const NPGalleryPage& p = page(row.page);
  const kit::Image& image = *images_->at(row.page);
  const Rect f = p.frameOf(row.state);
  ASSERT_FALSE(f.isEmpty()) << "no item " << row.state;
  std::optional<Color> seen;
  switch (row.where) {
    case Where::fill:
      seen = image.colorAt({f.minX() + 6, f.midY()});
      break;
    case Where::border:
      seen = image.colorAt({f.minX() + 0.5, f.midY()});
      break;
    case Where::thickBorder:
      seen = image.colorAt({f.minX() + 1, f.midY()});
      break;
    case Where::corner:
      seen = image.colorAt({f.minX() + 0.5, f.minY() + 0.5});
      break;
    case Where::ink:
      // Measured against the button's own fill, left of the title.
      seen = viewtest::inkIn(image, f.insetBy(20, 6),
                             image.colorAt({f.minX() + 6, f.midY()}).value_or(P));
      break;
    case Where::underline:
      seen = image.colorAt({f.midX(), f.minY() + 0.5});
      break;
    case Where::ring:
      seen = image.colorAt({f.minX() - 1, f.midY()});
      break;
    case Where::centre:
      seen = image.colorAt({f.midX(), f.midY()});
      break;
    case Where::upperLeft:
      seen = image.colorAt({f.minX() + 4, f.maxY() - 4});
      break;
  }
  EXPECT_TRUE(looksLike(seen, row.expected, row.tolerance));
}

std::vector<LookRow> rows() {
  const Color red{1, 0, 0, 1};
  std::vector<LookRow> r = {
      // Filled blue, radius 4, 0.3 when disabled.
      {"NPPrimaryButton", "active", Where::fill, blue()},
      {"NPPrimaryButton", "active", Where::corner, P, 0.12},
      {"NPPrimaryButton", "active", Where::ink, white(), 0.06},
      {"NPPrimaryButton", "hovered", Where::fill, brightBlue()},
      {"NPPrimaryButton", "pressed", Where::fill, darkBlue()},
      {"NPPrimaryButton", "disabled", Where::fill, over(blue(0.3), P)},
      {"NPPrimaryButton", "focused", Where::fill, blue()},
      // Outlined: blue border on white, a light wash under the pointer, 2 points pressed.
      {"NPSecondaryButton", "active", Where::border, blue(), 0.06},
      {"NPSecondaryButton", "active", Where::fill, white()},
      {"NPSecondaryButton", "active", Where::corner, P, 0.12},
      {"NPSecondaryButton", "active", Where::ink, blue(), 0.08},
      {"NPSecondaryButton", "hovered", Where::fill, over(blue(0.12), P)},
      {"NPSecondaryButton", "pressed", Where::fill, over(blue(0.3), P)},
      {"NPSecondaryButton", "pressed", Where::thickBorder, darkBlue(), 0.06},
      {"NPSecondaryButton", "disabled", Where::border, over(black(0.27), P), 0.06},
      {"NPSecondaryButton", "disabled", Where::fill, over(white().withAlpha(0.27), P)},
      // Title-only styles: clear, the state's text colour, underlined under the pointer.
      {"NPTertiaryButton", "active", Where::fill, P},
      {"NPTertiaryButton", "active", Where::ink, blue(), 0.08},
      {"NPTertiaryButton", "hovered", Where::underline, brightBlue(), 0.06},
      {"NPTertiaryButton", "hovered", Where::ink, brightBlue(), 0.08},
      {"NPTertiaryButton", "pressed", Where::ink, darkBlue(), 0.08},
      {"NPTertiaryButton", "active", Where::underline, P},
      {"NPPrimary4DialogButton", "active", Where::ink, blue(), 0.08},
      {"NPPrimary4DialogButton", "hovered", Where::underline, brightBlue(), 0.06},
      {"NPSecondary4DialogButton", "active", Where::ink, over(black(0.54), P), 0.08},
      {"NPSecondary4DialogButton", "pressed", Where::ink, over(black(0.87), P), 0.08},
      {"NPSecondary4DialogButton", "hovered", Where::underline, over(black(0.54), P), 0.06},
      {"NPTertiary4DialogButton", "active", Where::ink, alertRed(), 0.08},
      {"NPTertiary4DialogButton", "hovered", Where::underline, alertRed(), 0.06},
      {"NPLinkButton", "active", Where::ink, blue(), 0.08},
      {"NPLinkButton", "active", Where::fill, P},
      {"NPLinkButton", "hovered", Where::underline, blue(), 0.06},
      // Menu rows: pale blue under the pointer and while pressed, grey text when disabled.
      {"NPMenuButton", "active", Where::fill, P},
      {"NPMenuButton", "active", Where::ink, grey74(), 0.08},
      {"NPMenuButton", "hovered", Where::fill, paleBlue()},
      {"NPMenuButton", "pressed", Where::fill, paleBlue()},
      {"NPMenuButton", "disabled", Where::ink, grey155(), 0.08},
      {"NPMenuButton", "focused", Where::ring, P},
      // Support: white card, tinted under the pointer, a dark border pressed, 0.4 disabled.
      {"NPSupportButton", "active", Where::fill, white()},
      {"NPSupportButton", "active", Where::ink, ink(), 0.08},
      {"NPSupportButton", "hovered", Where::fill, over(blue(0.3), P), 0.05},
      {"NPSupportButton", "pressed", Where::border, darkBlue(), 0.06},
      {"NPSupportButton", "disabled", Where::fill, over(white().withAlpha(0.4), P), 0.05},
      // Icon buttons show the state's image, never faded.
      {"NPIconButton", "active", Where::centre, grey155()},
      {"NPIconButton", "hovered", Where::centre, brightBlue()},
      {"NPIconButton", "pressed", Where::centre, darkBlue()},
      {"NPIconButton", "disabled", Where::centre, paleBlue()},
      // Checkbox and dots.
      {"NPCheckBox", "checked", Where::upperLeft, blue(), 0.06},
      {"NPCheckBox", "unchecked", Where::centre, white()},
      {"NPCheckBox", "unchecked focused", Where::ring, red, 0.06},
      {"NPCheckBox", "unchecked", Where::ring, P},
      {"NPDotButton", "active", Where::centre, blue()},
      {"NPDotButton", "focused", Where::border, red, 0.2},
  };
  // Every style of the NPButton base shows the red ring 2 points outside while focused (and
  // none otherwise); the menu row draws no ring.
  for (const char* style :
       {"NPPrimaryButton", "NPSecondaryButton", "NPTertiaryButton", "NPPrimary4DialogButton",
        "NPSecondary4DialogButton", "NPTertiary4DialogButton", "NPLinkButton", "NPSupportButton",
        "NPIconButton", "NPNavigationButton"}) {
    r.push_back({style, "focused", Where::ring, red, 0.06});
    r.push_back({style, "active", Where::ring, P, 0.06});
  }
  return r;
}

INSTANTIATE_TEST_SUITE_P(Table, GalleryLook, ::testing::ValuesIn(rows()), [](const auto& info) {
  std::string n = info.param.page + "_" + info.param.state + "_" + name(info.param.where) + "_" +
                  std::to_string(info.index);
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST_F(GalleryLook, MaskBlursWhatLiesBehindIt) {
  const NPGalleryPage& p = page("NPMaskView");
  const kit::Image& image = *images_->at("NPMaskView");
  // Left: sharp stripes of white and blue 12 points wide. Right, under the mask: the stripes
  // run together, so neighbouring samples differ far less.
  auto contrast = [&](double x0) {
    double most = 0;
    for (double x = x0; x < x0 + 24; x += 1) {
      const auto a = image.colorAt({x, 100}), b = image.colorAt({x + 6, 100});
      most = std::max(most, std::abs(a->red - b->red));
    }
    return most;
  };
  const Rect mask = p.frameOf("mask");
  EXPECT_GT(contrast(48), 0.9);
  EXPECT_LT(contrast(mask.minX() + 48), 0.5);
}

TEST_F(GalleryLook, WritesOnePNGPerComponent) {
  const std::string folder = testsupport::makeTempDir("gallery");
  const auto files = NPGalleryWritePNGs(folder);
  EXPECT_EQ(files.size(), pages_->size());
  for (const auto& f : files) EXPECT_TRUE(kit::Image::imageWithContentsOfFile(f)) << f;
}

}  // namespace
