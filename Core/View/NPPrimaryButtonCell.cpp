/*
 * Places and draws a button title by itself: drawWithFrame asks titleRectForBounds for the spot,
 * which measures the title and leaves the arithmetic to titleRect.
 */
#include "Core/View/NPPrimaryButtonCell.h"

// A 120 by 40 button with an 18-point title gives (18, 10, 84, 18).
kit::Rect NPPrimaryButtonCell::titleRect(const kit::Rect& bounds, double titleHeight) {
  return kit::Rect(kHorizontalInset, (bounds.height() - titleHeight) / 2 - 1,
                   bounds.width() - 2 * kHorizontalInset, titleHeight);
}

kit::Rect NPPrimaryButtonCell::titleRectForBounds(const kit::Rect& bounds) const {
  return titleRect(bounds, attributedTitle().size().height);
}

void NPPrimaryButtonCell::drawWithFrame(const kit::Rect& frame, kit::View& view,
                                        kit::GraphicsContext& context) {
  drawTitle(attributedTitle(), titleRectForBounds(frame), view, context);
}
