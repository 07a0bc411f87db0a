// NPIAdditinalCheckboxButtonCell: the cell of the alert dialog's additional checkbox. It moves
// the toolkit's title rectangle by half the difference between the bounds' height and the
// title's height towards smaller y, and changes nothing else. Main thread only.
#pragma once

#include "Platform/Kit/ButtonCell.h"

class NPIAdditinalCheckboxButtonCell : public kit::ButtonCell {
 public:
  // rect with y replaced by y - (boundsHeight - titleHeight) / 2.
  static kit::Rect movedTitleRect(const kit::Rect& rect, double boundsHeight, double titleHeight);

  kit::Rect titleRectForBounds(const kit::Rect& bounds) const override;
};
