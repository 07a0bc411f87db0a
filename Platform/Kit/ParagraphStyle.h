// Paragraph styles of attributed text. The numeric values are the platform's own, so a value
// that arrives as a plain integer (a tooltip's alignment, say) converts with static_cast.
#pragma once

#include "Platform/Kit/Geometry.h"

namespace kit {

enum class TextAlignment : int { left = 0, right = 1, center = 2, justified = 3, natural = 4 };

enum class LineBreakMode : int {
  byWordWrapping = 0,
  byCharWrapping = 1,
  byClipping = 2,
  byTruncatingHead = 3,
  byTruncatingTail = 4,
  byTruncatingMiddle = 5,
};

struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::natural;
  // Extra space between the bottom of one line and the top of the next, in points.
  CGFloat lineSpacing = 0;
  LineBreakMode lineBreakMode = LineBreakMode::byWordWrapping;
  bool operator==(const ParagraphStyle&) const = default;

  // Whether text in this style wraps onto further lines (the truncating and clipping modes keep
  // each paragraph on one line).
  bool wraps() const {
    return lineBreakMode == LineBreakMode::byWordWrapping ||
           lineBreakMode == LineBreakMode::byCharWrapping;
  }
};

}  // namespace kit
