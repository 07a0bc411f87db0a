/*
 * Chooses which title the toolkit's cell draws: the one passed in while enabled, the cell's own
 * attributedTitle() while disabled.
 */
#include "Core/View/NPButtonCell.h"

kit::Rect NPButtonCell::drawTitle(const kit::AttributedString& title, const kit::Rect& frame,
                                  kit::View& view, kit::GraphicsContext& context) {
  if (isEnabled()) return kit::ButtonCell::drawTitle(title, frame, view, context);
  return kit::ButtonCell::drawTitle(attributedTitle(), frame, view, context);
}
