/*
 * Centres a text cell's line by handing the base class a vertically inset frame in place of the
 * one it was given.
 */
#include "Core/View/NPVAlignTextFieldCell.h"

#include <cmath>

kit::Rect NPVAlignTextFieldCell::adjustedFrame(const kit::Rect& frame, double ascender,
                                               double descender) {
  const double lineHeight = ascender - descender;
  // A height of 22 and a line of 15 give floor(3.5) - 1 = 2, so the drawn height is 18; a height
  // of 10 gives floor(-2.5) - 1 = -4, and the frame grows to 18.
  const double d = std::trunc(std::floor((frame.height() - lineHeight) / 2) - 1);
  return {frame.x(), frame.y() + d, frame.width(), frame.height() - 2 * d};
}

kit::Rect NPVAlignTextFieldCell::adjustedFrameToVerticallyCenterText(const kit::Rect& frame) const {
  const auto cellFont = font() ? font() : kit::Font::systemFontOfSize(12);
  return adjustedFrame(frame, cellFont->ascender(), cellFont->descender());
}

void NPVAlignTextFieldCell::drawInteriorWithFrame(const kit::Rect& frame, kit::View& view,
                                                  kit::GraphicsContext& context) {
  kit::TextFieldCell::drawInteriorWithFrame(adjustedFrameToVerticallyCenterText(frame), view,
                                            context);
}
