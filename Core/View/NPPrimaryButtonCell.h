// NPPrimaryButtonCell and NPSecondaryButtonCell: the cells of the filled and the outlined
// buttons. They draw only the title (no bezel, no image; the button's layer paints the fill and
// the border), inset 18 points left and right and vertically centred, 1 point towards the
// bottom. Main thread only.
#pragma once

#include "Core/View/NPButtonCell.h"

class NPPrimaryButtonCell : public NPButtonCell {
 public:
  static constexpr double kHorizontalInset = 18;

  // For bounds (x, y, w, h) and a title th high: (18, (h - th) / 2 - 1, w - 36, th).
  static kit::Rect titleRect(const kit::Rect& bounds, double titleHeight);

  kit::Rect titleRectForBounds(const kit::Rect& bounds) const override;
  void drawWithFrame(const kit::Rect& frame, kit::View& view,
                     kit::GraphicsContext& context) override;
};

class NPSecondaryButtonCell : public NPPrimaryButtonCell {};
