// Text height measurement: how tall a text becomes at a width, as a text view of that width
// lays it out.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Extensions/HeightCalculate.h"
#include "Platform/Kit/ScrollView.h"
#include "Platform/Kit/TextView.h"

namespace {

const std::string kLongText =
    "Can't reach the Corvane servers. Please check your internet connection and try once more "
    "in a few minutes; the installer goes on by itself as soon as the network is back.";

std::shared_ptr<kit::Font> font14() {
  return kit::Font::systemFontOfSize(14);
}

TEST(TextMeasure, MissingPartsOrANegativeWidthMeasureZero) {
  const std::shared_ptr<kit::Font> noFont;
  EXPECT_EQ(HeightCalculate::heightWithString(kLongText, font14(), -1), 0);
  EXPECT_EQ(HeightCalculate::heightWithString(kLongText, noFont, 300), 0);
  EXPECT_EQ(HeightCalculate::heightWithString(std::nullopt, font14(), 300), 0);
  EXPECT_EQ(HeightCalculate::heightWithString(kLongText, std::optional<kit::TextAttributes>(), 300),
            0);
  kit::TextAttributes attributes;
  attributes.font = font14();
  EXPECT_EQ(HeightCalculate::heightWithString(std::nullopt, attributes, 300), 0);
  EXPECT_EQ(HeightCalculate::heightWithString(kLongText, attributes, -0.5), 0);
}

TEST(TextMeasure, NarrowerWidthsGiveMoreLines) {
  const auto font = font14();
  const double line = HeightCalculate::heightWithString("one line", font, 1000);
  EXPECT_NEAR(line, font->defaultLineHeight(), 1.0);
  double previous = 0;
  for (double width : {2000.0, 520.0, 300.0, 150.0}) {
    const double height = HeightCalculate::heightWithString(kLongText, font, width);
    EXPECT_GE(height, previous) << width;
    previous = height;
  }
  EXPECT_NEAR(HeightCalculate::heightWithString(kLongText, font, 2000), line, 0.5);
  EXPECT_GE(previous, 5 * line);
}

// The container keeps its line-fragment padding (5 points) on both sides of every line: a
// text wraps as soon as it is wider than the width less both paddings, not less one.
TEST(TextMeasure, BothPaddingsNarrowTheLine) {
  const auto font = font14();
  kit::TextAttributes attributes;
  attributes.font = font;
  const std::string text = "Terms and Conditions";
  const double padding = 5;
  const double natural =
      kit::TextView::usedRectForText(kit::AttributedString(text, attributes), 10000, padding)
          .width() -
      2 * padding;
  ASSERT_GT(natural, 50);
  const double line = HeightCalculate::heightWithString(text, font, 10000);
  struct Case {
    double widthBeyondText;  // container width - the text's natural width
    int lines;
  };
  const Case cases[] = {
      {2 * padding + 0.5, 1},  // room for the text and both paddings
      {2 * padding - 0.5, 2},  // both paddings do not fit beside it
      {padding + 0.5, 2},      // room for one padding only: between one and both
      {padding - 0.5, 2},
  };
  for (const Case& c : cases) {
    const double height = HeightCalculate::heightWithString(text, font, natural + c.widthBeyondText);
    EXPECT_NEAR(height, c.lines * line, 0.5) << "width = text + " << c.widthBeyondText;
  }
}

// The paragraph style takes part: line spacing adds once between each pair of lines.
TEST(TextMeasure, AttributesIncludeTheParagraphStyle) {
  kit::TextAttributes plain;
  plain.font = font14();
  kit::TextAttributes spaced = plain;
  spaced.paragraphStyle =
      kit::ParagraphStyle{kit::TextAlignment::center, 8, kit::LineBreakMode::byWordWrapping};
  const double width = 300;
  const double lines = std::round(HeightCalculate::heightWithString(kLongText, plain, width) /
                                  HeightCalculate::heightWithString("x", plain, width));
  ASSERT_GE(lines, 3);
  EXPECT_NEAR(HeightCalculate::heightWithString(kLongText, spaced, width) -
                  HeightCalculate::heightWithString(kLongText, plain, width),
              8 * (lines - 1), 0.5);
  // One font in attributes measures as that font alone.
  EXPECT_DOUBLE_EQ(HeightCalculate::heightWithString(kLongText, plain, width),
                   HeightCalculate::heightWithString(kLongText, plain.font, width));
}

// An area sized with the measurement holds its text exactly: the text view that shows it,
// as the document of a scroll view that wide, needs the same height.
TEST(TextMeasure, AgreesWithTheTextViewThatShowsTheText) {
  for (double width : {520.0, 260.0}) {
    kit::TextAttributes attributes;
    attributes.font = font14();
    attributes.paragraphStyle =
        kit::ParagraphStyle{kit::TextAlignment::center, 8, kit::LineBreakMode::byWordWrapping};
    const double height = HeightCalculate::heightWithString(kLongText, attributes, width);
    auto scroll = std::make_shared<kit::ScrollView>(kit::Rect(0, 0, width, 1));
    auto text = std::make_shared<kit::TextView>(kit::Rect(0, 0, width, 1));
    scroll->setDocumentView(text);
    text->textStorage().setAttributedString(kit::AttributedString(kLongText, attributes));
    EXPECT_DOUBLE_EQ(text->frame().height(), height) << width;
  }
}

}  // namespace
