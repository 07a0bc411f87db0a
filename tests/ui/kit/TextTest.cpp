// Attributed text: editing by byte ranges, measurement for a width, fonts.
#include <cmath>

#include "Platform/Kit/AttributedString.h"
#include "Platform/Kit/Font.h"
#include "Platform/Kit/TextView.h"
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::AttributedString;
using kit::Font;
using kit::Range;
using kit::TextAttributes;

// Measures and edits attributed text with real system fonts, so the checks compare sizes with each
// other instead of with fixed pixel values. This sentence is long enough to wrap into many lines
// at small widths and still fits on one line at 2000. The measuring tests take the height of the
// unwrapped text as the unit for counting lines. The editing test works in byte offsets, which
// differ from character counts once a letter is not ASCII.
const char* kSentence =
    "By continuing you accept the Terms and Conditions, the Privacy Policy and the End User "
    "License Agreement of this software.";

class TextTest : public KitTest {
 protected:
  TextAttributes regular(double size = 14) {
    TextAttributes a;
    a.font = Font::systemFontOfSize(size);
    return a;
  }
};

TEST_F(TextTest, HeightGrowsAsTheWidthShrinks) {
  const AttributedString text(kSentence, regular());
  const double line = text.size().height;
  double previous = 0;
  // The widths must go from wide to narrow, since each height is compared with the one before.
  // After the loop, previous holds the height at 80.
  for (double width : {2000.0, 400.0, 250.0, 150.0, 80.0}) {
    SCOPED_TRACE(width);
    const double h = kit::TextView::usedRectForText(text, width).height();
    EXPECT_GE(h, previous);
    previous = h;
  }
  EXPECT_DOUBLE_EQ(kit::TextView::usedRectForText(text, 2000).height(), line);
  EXPECT_GT(previous, 4 * line);
}

TEST_F(TextTest, LineSpacingAndPaddingTakePartInTheMeasurement) {
  TextAttributes spaced = regular();
  spaced.paragraphStyle =
      kit::ParagraphStyle{kit::TextAlignment::left, 6, kit::LineBreakMode::byWordWrapping};
  const AttributedString plain(kSentence, regular());
  const AttributedString withSpacing(kSentence, spaced);
  const double h = kit::TextView::usedRectForText(plain, 200).height();
  const double hs = kit::TextView::usedRectForText(withSpacing, 200).height();
  // Recovers the line count from the height, rounded to absorb small fractions. Five lines, for
  // example, should gain 6 * 4 = 24 points from the spacing.
  const double lines = std::round(h / plain.size().height);
  // With a single line there would be no gap to measure, and the spacing check would prove
  // nothing.
  ASSERT_GT(lines, 1);
  EXPECT_NEAR(hs - h, 6 * (lines - 1), 0.01);  // between lines, not after the last
  // Padding narrows the lines: without it the same text needs no more height.
  EXPECT_LE(kit::TextView::usedRectForText(plain, 200, 0).height(), h);
}

TEST_F(TextTest, TruncatingStylesKeepOneLine) {
  TextAttributes tail = regular();
  tail.paragraphStyle =
      kit::ParagraphStyle{kit::TextAlignment::center, 0, kit::LineBreakMode::byTruncatingTail};
  const AttributedString text(kSentence, tail);
  // The zero height does not limit the result: a full line height is still expected.
  const kit::Rect r = text.boundingRectWithSize({100, 0});
  EXPECT_DOUBLE_EQ(r.height(), text.size().height);
  // Allows half a point above the limit.
  EXPECT_LE(r.width(), 100.5);
}

TEST_F(TextTest, EmptyTextMeasuresNothing) {
  // Empty text has no size at all, not the height of one blank line.
  EXPECT_EQ(AttributedString().size(), kit::Size());
  EXPECT_EQ(kit::TextView::usedRectForText(AttributedString(), 100).size, kit::Size());
}

TEST_F(TextTest, BiggerFontsAreTallerAndWider) {
  const auto small = Font::systemFontOfSize(12), big = Font::systemFontOfSize(24);
  EXPECT_GT(big->defaultLineHeight(), small->defaultLineHeight());
  // The descender is negative, so subtracting it below adds to the height: 11 - (-3) + 1 would
  // give 15.
  EXPECT_LT(small->descender(), 0);
  EXPECT_NEAR(small->defaultLineHeight(), small->ascender() - small->descender() + small->leading(),
              1e-9);
  // Twice the size gives about twice the width; the tolerance leaves room for advances that do not
  // scale exactly.
  EXPECT_NEAR(big->widthOfString("Continue"), 2 * small->widthOfString("Continue"), 1.0);
  // A bold weight sets the same text wider than the regular one.
  EXPECT_GT(Font::systemFontOfSize(14, kit::FontWeight::bold)->widthOfString("Continue"),
            Font::systemFontOfSize(14)->widthOfString("Continue"));
}

TEST_F(TextTest, FontsByNameAreFoundOrAbsent) {
  // An unknown name gives null, not a substitute font.
  EXPECT_EQ(Font::fontWithName("NoSuchFamily-Medium", 12), nullptr);
  // Built on the system font's own family, so the test names no fixed family; that family must
  // have a medium face.
  auto medium = Font::fontWithName(Font::systemFontFamily() + "-Medium", 12);
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(medium->weight(), kit::FontWeight::medium);
}

TEST_F(TextTest, EditsUseByteRangesAndKeepRunsMinimal) {
  AttributedString s("Say (b)héllo(/b) now", regular(12));
  const std::string text = s.string();
  const std::size_t open = text.find("(b)"), close = text.find("(/b)");
  TextAttributes bold = regular(12);
  bold.font = Font::boldSystemFontOfSize(12);
  const std::string inner = text.substr(open + 3, close - open - 3);
  // Replaces the markers together with the text between them. "(b)" starts at byte 4 and "(/b)" at
  // 13, so the range is 13 bytes long: 3 + 6 + 4.
  s.replaceCharacters(Range{open, close + 4 - open}, AttributedString(inner, bold));
  EXPECT_EQ(s.string(), "Say héllo now");
  // One run before the bold word, the word itself and one after it.
  ASSERT_EQ(s.runs().size(), 3u);
  EXPECT_EQ(s.runs()[1].range, (Range{4, inner.size()}));  // "héllo" is six bytes
  EXPECT_EQ(s.runs()[1].range.length, 6u);
  // Compares the fonts themselves, not the pointers. Byte 5 is where the two-byte "é" starts.
  EXPECT_EQ(*s.attributesAt(5).font, *bold.font);

  TextAttributes link;
  link.link = "https://example.org/terms";
  // Covers exactly the bold run, bytes 4 to 9.
  s.addAttributes(link, Range{4, 6});
  EXPECT_EQ(s.attributesAt(4).link, link.link);
  EXPECT_EQ(*s.attributesAt(4).font, *bold.font);  // adding keeps the other attributes
  s.removeAttribute(kit::AttributeKey::font, s.fullRange());
  s.removeAttribute(kit::AttributeKey::link, s.fullRange());
  // Once font and link are gone the three runs have equal attributes and must merge into one.
  EXPECT_EQ(s.runs().size(), 1u);
}

}  // namespace
}  // namespace kittest
