// NPVAlignTextFieldCell: a text field cell that draws its text vertically centred in its frame
// instead of at the top. The frame is inset at the top and the bottom by the same whole number
// of points; a frame lower than the font's line grows instead of shrinking, so the text is
// never clipped to fit.
//
// Kit's text fields are labels (no field editor, no selection), so drawing is the one cell
// operation that needs the centred frame here. Main thread only.
#pragma once

#include "Platform/Kit/TextFieldCell.h"

class NPVAlignTextFieldCell : public kit::TextFieldCell {
 public:
  // d = floor((h - L) / 2) - 1 for a frame of height h and a font whose ascender minus
  // descender is L; the frame keeps x and width and becomes (y + d, h - 2d).
  static kit::Rect adjustedFrame(const kit::Rect& frame, double ascender, double descender);
  // adjustedFrame with the cell's font (the system font of 12 points when none is set).
  kit::Rect adjustedFrameToVerticallyCenterText(const kit::Rect& frame) const;

  void drawInteriorWithFrame(const kit::Rect& frame, kit::View& view,
                             kit::GraphicsContext& context) override;
};
