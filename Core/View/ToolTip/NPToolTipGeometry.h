// The geometry of a tooltip bubble, as pure functions of its settings: which side carries the
// arrow, the conversions between the window frame and the content rectangle, the arrow tip
// (the anchor point), where the arrow's base starts on its side, and how the window frame and
// the content move when a setting changes so that the arrow side (or the tip) stays in place.
// NPToolTipContentView and NPToolTipWindow apply them.
//
// Coordinates are bottom-up points (y grows upwards). Positions 0 to 11 say which side of the
// bubble carries the arrow and whether it is shifted by arrowOffset along it:
//   right 0 (middle), 4 (shifted, lower end), 5 (upper end): the bubble lies left of the spot;
//   top 1, 10 (right end), 11 (left end): the bubble lies below;
//   left 2, 6 (lower end), 7 (upper end): the bubble lies to the right;
//   bottom 3, 8 (right end), 9 (left end): the bubble lies above.
// Any other value draws no arrow.
#pragma once

#include "Platform/Kit/Geometry.h"

enum class NPToolTipSide { right, top, left, bottom, none };

struct NPToolTipMetrics {
  unsigned long toolTipPosition = 1;
  double arrowOffset = 0;   // ao: shift of the arrow from the middle of its side
  double arrowHeight = 6;   // aH
  double arrowWidth = 12;   // aw, the arrow's base
  double borderWidth = 0;   // b
  double cornerRadius = 4;  // r
  double viewMargin = 6;    // m, room for the shadow around the bubble
  double offset = 0;        // the gap between the arrow tip and the window's edge beyond it

  // d: what the arrow side adds to the window beyond the margin.
  double arrowSpace() const { return arrowHeight + offset; }
};

NPToolTipSide NPToolTipSideOf(unsigned long position);
bool NPToolTipSideIsHorizontal(NPToolTipSide side);  // right and left

// Shrinks a frame by the border, the arrow side's d and the margin; and the exact inverse.
kit::Rect NPToolTipContentRectForFrameRect(const kit::Rect& frame, const NPToolTipMetrics& m);
kit::Rect NPToolTipFrameRectForContentRect(const kit::Rect& content, const NPToolTipMetrics& m);

// The arrow tip for a window frame: aH beyond the bubble on the arrow side; (0, 0) without an
// arrow.
kit::Point NPToolTipAnchorPointForRect(const kit::Rect& frame, const NPToolTipMetrics& m);

// Where the outline's arrow base starts on its side of the content rectangle, in the direction
// the outline runs (clockwise: rightwards on top, downwards on the right, leftwards on the
// bottom, upwards on the left): an x for the top and bottom sides, a y for the others. The base
// is kept between the rounded corners, so an offset that would carry the arrow over a corner
// stops at the corner.
double NPToolTipArrowBaseStart(const kit::Rect& content, const NPToolTipMetrics& m);

// A window frame and the frame of its content view inside it.
struct NPToolTipLayout {
  kit::Rect frame;
  kit::Rect content;
  bool operator==(const NPToolTipLayout&) const = default;
};

// A new offset or arrow height (newValue) for a window at frame with the settings m (before
// the change): the window's edge on the arrow side stays, the window grows on the other side.
NPToolTipLayout NPToolTipLayoutForArrowSpaceChange(const kit::Rect& frame,
                                                   const NPToolTipMetrics& m, double delta);
// A new margin or border width (by delta): the window grows on every side but the arrow side.
// mAfter are the settings with the new value.
NPToolTipLayout NPToolTipLayoutForInsetChange(const kit::Rect& frame,
                                              const NPToolTipMetrics& mAfter, double delta);
// A new position: the window takes the new side's extra room and moves so that the arrow tip
// keeps its place on the screen. m are the settings before the change.
NPToolTipLayout NPToolTipLayoutForPositionChange(const kit::Rect& frame, const NPToolTipMetrics& m,
                                                 unsigned long newPosition);
