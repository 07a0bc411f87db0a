/*
 * Shifts the toolkit's title rectangle vertically, keeping its x and size.
 */
#include "Core/View/NPIAdditinalCheckboxButtonCell.h"

kit::Rect NPIAdditinalCheckboxButtonCell::movedTitleRect(const kit::Rect& rect, double boundsHeight,
                                                         double titleHeight) {
  kit::Rect moved = rect;
  // With bounds 30 high and a title 16 high the shift is 7, so y 10 becomes 3.
  moved.origin.y = rect.y() - (boundsHeight - titleHeight) / 2;
  return moved;
}

kit::Rect NPIAdditinalCheckboxButtonCell::titleRectForBounds(const kit::Rect& bounds) const {
  return movedTitleRect(kit::ButtonCell::titleRectForBounds(bounds), bounds.height(),
                        attributedTitle().size().height);
}
