#include "Core/View/ToolTip/NPToolTipPlacement.h"

namespace {

// V: the part of the window inside the visible frame (the visible frame without a window).
kit::Rect visiblePart(const NPToolTipPlacementInput& in) {
  if (!in.windowFrame) return in.screenVisibleFrame;
  return in.windowFrame->intersection(in.screenVisibleFrame);
}

}  // namespace

NPToolTipPlacement NPBestVerticalToolTipPosition(const NPToolTipPlacementInput& in) {
  const kit::Rect& S = in.screenVisibleFrame;
  const kit::Point P = in.point;
  const double ww = in.toolTipSize.width, wh = in.toolTipSize.height;
  const bool above = S.y() > P.y - wh && S.y() + S.height() > P.y + wh;
  const kit::Rect V = visiblePart(in);
  const double half = ww / 2;
  NPToolTipPlacement result{above ? 3ul : 1ul, std::nullopt};
  if (V.isEmpty()) {
    // No part of the window is on the screen: judge by the visible frame and the whole width.
    if (S.x() > P.x - ww) {
      result = {above ? 9ul : 11ul, P.x - half};
    } else if (ww + P.x > S.x() + S.width()) {
      result = {above ? 8ul : 10ul, half + P.x};
    }
    return result;
  }
  if (V.x() > P.x - half) {
    result = {above ? 9ul : 11ul, P.x - V.x() - half};
  } else if (P.x + half >= V.x() + V.width()) {
    result = {above ? 8ul : 10ul, half - (V.x() + V.width() - P.x)};
  }
  return result;
}

NPToolTipPlacement NPBestHorizontalToolTipPosition(const NPToolTipPlacementInput& in) {
  const kit::Rect& S = in.screenVisibleFrame;
  const kit::Point P = in.point;
  const double ww = in.toolTipSize.width, halfH = in.toolTipSize.height / 2;
  const bool noRoomLeft = S.x() > P.x - ww;
  const kit::Rect V = visiblePart(in);
  if (V.y() > P.y - halfH) return {noRoomLeft ? 6ul : 4ul, P.y - V.y() - halfH};
  if (P.y + halfH >= V.y() + V.height())
    return {noRoomLeft ? 7ul : 5ul, halfH - (V.y() + V.height() - P.y)};
  return {noRoomLeft ? 2ul : 0ul, std::nullopt};
}
