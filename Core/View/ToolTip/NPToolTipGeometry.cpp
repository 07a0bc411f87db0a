/*
 * Computes tooltip rectangles and arrow points from a set of metrics, with no state of its own.
 * The position number is first reduced to a side; the conversions between frame and content then
 * reserve arrow space on that side, and the anchor and arrow base are measured from the content
 * rectangle. The layout functions return a window frame in screen coordinates together with a
 * content rectangle relative to that window, and hold the arrow in place while the metrics change.
 */
#include "Core/View/ToolTip/NPToolTipGeometry.h"

#include <algorithm>

using kit::Point;
using kit::Rect;

// The side is where the arrow sits on the bubble, so a bottom arrow belongs to a bubble above its
// spot. Numbers above 11 mean no arrow.
NPToolTipSide NPToolTipSideOf(unsigned long position) {
  switch (position) {
    case 0:
    case 4:
    case 5:
      return NPToolTipSide::right;
    case 1:
    case 10:
    case 11:
      return NPToolTipSide::top;
    case 2:
    case 6:
    case 7:
      return NPToolTipSide::left;
    case 3:
    case 8:
    case 9:
      return NPToolTipSide::bottom;
    default:
      return NPToolTipSide::none;
  }
}

bool NPToolTipSideIsHorizontal(NPToolTipSide side) {
  return side == NPToolTipSide::right || side == NPToolTipSide::left;
}

namespace {

// Grows r by amount on the given side (a negative amount takes it off).
Rect growSide(Rect r, NPToolTipSide side, double amount) {
  switch (side) {
    case NPToolTipSide::right:
      r.size.width += amount;
      break;
    case NPToolTipSide::top:
      r.size.height += amount;
      break;
    case NPToolTipSide::left:
      // On the left and at the bottom the origin moves as well, so the opposite edge stays where
      // it is.
      r.origin.x -= amount;
      r.size.width += amount;
      break;
    case NPToolTipSide::bottom:
      r.origin.y -= amount;
      r.size.height += amount;
      break;
    case NPToolTipSide::none:
      break;
  }
  return r;
}

}  // namespace

// Undoes NPToolTipFrameRectForContentRect step by step in reverse order. With border 1, margin 8,
// arrow space 14 and a bottom arrow, content (0, 0, 100, 40) has the frame (-9, -23, 118, 72), and
// that frame leads back to the same content.
Rect NPToolTipContentRectForFrameRect(const Rect& frame, const NPToolTipMetrics& m) {
  Rect r = frame.insetBy(m.borderWidth, m.borderWidth);
  r = growSide(r, NPToolTipSideOf(m.toolTipPosition), -m.arrowSpace());
  return r.insetBy(m.viewMargin, m.viewMargin);
}

Rect NPToolTipFrameRectForContentRect(const Rect& content, const NPToolTipMetrics& m) {
  Rect r = content.insetBy(-m.viewMargin, -m.viewMargin);
  r = growSide(r, NPToolTipSideOf(m.toolTipPosition), m.arrowSpace());
  return r.insetBy(-m.borderWidth, -m.borderWidth);
}

Point NPToolTipAnchorPointForRect(const Rect& frame, const NPToolTipMetrics& m) {
  const NPToolTipSide side = NPToolTipSideOf(m.toolTipPosition);
  if (side == NPToolTipSide::none) return {0, 0};
  // The tip lies arrowHeight beyond the content edge, not on the frame's edge: the margin and any
  // further arrow space remain outside it.
  const Rect e = growSide(NPToolTipContentRectForFrameRect(frame, m), side, m.arrowHeight);
  const double rb = m.cornerRadius + m.borderWidth, half = m.arrowWidth / 2;
  const double ao = m.arrowOffset;
  switch (m.toolTipPosition) {
    case 0:
      return {e.maxX(), e.midY()};
    case 1:
      return {e.midX(), e.maxY()};
    case 2:
      return {e.minX(), e.midY()};
    case 3:
      return {e.midX(), e.minY()};
    case 4:
    case 6: {
      double y = e.midY() + ao;
      // A tip exactly at the end of the corner moves half an arrow width inwards. With minY 0,
      // radius 5, border 1 and arrow width 28, y = 6 becomes 20; other values stay as they are.
      if (y == e.minY() + rb) y = e.minY() + rb + half;
      return {m.toolTipPosition == 4 ? e.maxX() : e.minX(), y};
    }
    case 5:
    case 7: {
      double y = e.midY() + ao;
      if (y == e.maxY() - rb) y = e.maxY() - rb - half;
      return {m.toolTipPosition == 5 ? e.maxX() : e.minX(), y};
    }
    case 8:
    case 10: {
      double x = e.midX() + ao;
      if (x == e.maxX() - rb) x = e.maxX() - rb - half;
      return {x, m.toolTipPosition == 8 ? e.minY() : e.maxY()};
    }
    default: {  // 9, 11
      double x = e.midX() + ao;
      if (x == e.minX() + rb) x = e.minX() + rb + half;
      return {x, m.toolTipPosition == 9 ? e.minY() : e.maxY()};
    }
  }
}

double NPToolTipArrowBaseStart(const Rect& c, const NPToolTipMetrics& m) {
  const double r = m.cornerRadius, aw = m.arrowWidth, ao = m.arrowOffset;
  const double L = c.x() + r, R = c.maxX() - r, T = c.maxY() - r, B = c.y() + r;
  const double AX = c.x() + c.width() / 2 + ao, AY = c.y() + c.height() / 2 + ao;
  // The base [start, start + aw] (or downwards / leftwards) stays within [L, R] or [B, T]; on a
  // side too short for the arrow it starts at the first corner.
  auto clampBase = [aw](double start, double lo, double hi) {
    return std::max(lo, std::min(start, hi - aw));
  };
  // The result is where the clockwise outline meets the base, hence + aw on the bottom and right,
  // which are traced leftwards and downwards. Content 200 wide from x = 0, radius 5, arrow width
  // 28 and no offset give 86 for the top and 114 for the bottom; an offset of 95 would give 181
  // but is held to 167.
  switch (NPToolTipSideOf(m.toolTipPosition)) {
    case NPToolTipSide::top:
      return clampBase(AX - aw / 2, L, R);
    case NPToolTipSide::bottom:
      return clampBase(AX - aw / 2, L, R) + aw;
    case NPToolTipSide::right:
      return clampBase(AY - aw / 2, B, T) + aw;
    case NPToolTipSide::left:
      return clampBase(AY - aw / 2, B, T);
    case NPToolTipSide::none:
      break;
  }
  return 0;
}

NPToolTipLayout NPToolTipLayoutForArrowSpaceChange(const Rect& frame, const NPToolTipMetrics& m,
                                                   double delta) {
  Rect f = frame;
  // Needs the metrics from before the change, since it is taken from the old frame; the switch
  // then adjusts it. The frame edge on the arrow's side stays put: with a left arrow and delta 4
  // the window widens by 4 and the content moves 4 to the right inside it.
  Rect c = NPToolTipContentRectForFrameRect(Rect({0, 0}, frame.size), m);
  switch (NPToolTipSideOf(m.toolTipPosition)) {
    case NPToolTipSide::right:
      f.origin.x -= delta;
      f.size.width += delta;
      break;
    case NPToolTipSide::top:
      f.origin.y -= delta;
      f.size.height += delta;
      break;
    case NPToolTipSide::left:
      f.size.width += delta;
      c.origin.x += delta;
      break;
    case NPToolTipSide::bottom:
      f.size.height += delta;
      c.origin.y += delta;
      break;
    case NPToolTipSide::none:
      break;
  }
  return {f, c};
}

NPToolTipLayout NPToolTipLayoutForInsetChange(const Rect& frame, const NPToolTipMetrics& mAfter,
                                              double delta) {
  // Here the metrics are those after the change, and delta is the growth on each edge. The shift
  // that follows restores the arrow side's edge: for a right arrow, x 100 and width 200 with delta
  // 3 become 97 and 206, then 94 and 206, so the right edge stays at 300.
  Rect f = frame.insetBy(-delta, -delta);
  switch (NPToolTipSideOf(mAfter.toolTipPosition)) {
    case NPToolTipSide::right:
      f = f.offsetBy(-delta, 0);
      break;
    case NPToolTipSide::top:
      f = f.offsetBy(0, -delta);
      break;
    case NPToolTipSide::left:
      f = f.offsetBy(delta, 0);
      break;
    case NPToolTipSide::bottom:
      f = f.offsetBy(0, delta);
      break;
    case NPToolTipSide::none:
      break;
  }
  return {f, NPToolTipContentRectForFrameRect(Rect({0, 0}, f.size), mAfter)};
}

NPToolTipLayout NPToolTipLayoutForPositionChange(const Rect& frame, const NPToolTipMetrics& m,
                                                 unsigned long newPosition) {
  const double d = m.arrowSpace();
  const Point p0 = NPToolTipAnchorPointForRect(Rect({0, 0}, frame.size), m);
  kit::Size size = frame.size;
  const NPToolTipSide oldSide = NPToolTipSideOf(m.toolTipPosition);
  const NPToolTipSide newSide = NPToolTipSideOf(newPosition);
  // The arrow space leaves the old axis and joins the new one: with 14 points, 118 by 72 with a
  // bottom arrow becomes 132 by 58 with a right arrow.
  if (oldSide != NPToolTipSide::none) {
    if (NPToolTipSideIsHorizontal(oldSide))
      size.width -= d;
    else
      size.height -= d;
  }
  NPToolTipMetrics after = m;
  after.toolTipPosition = newPosition;
  if (newSide != NPToolTipSide::none) {
    if (NPToolTipSideIsHorizontal(newSide))
      size.width += d;
    else
      size.height += d;
  }
  const Point p1 = NPToolTipAnchorPointForRect(Rect({0, 0}, size), after);
  // Moves the origin so that the tip keeps its screen point. In that example, with border 1,
  // margin 8, arrow height 14 and centred arrows, the tip goes from (59, 9) to (123, 29) inside
  // the window, so an origin of (300, 400) becomes (236, 380) and the tip stays at (359, 409).
  const Rect f(frame.origin + (p0 - p1), size);
  return {f, NPToolTipContentRectForFrameRect(Rect({0, 0}, size), after)};
}
