// Where a tooltip goes beside a spot so that it stays on the screen, as pure functions: above
// or below (vertical placement) or left or right (horizontal placement), and how far the arrow
// is shifted along its side when the bubble, centred on the spot, would stick out of the part
// of the window that lies on the screen. NPToolTip applies them.
//
// All rectangles and points are in screen coordinates (bottom-up points).
#pragma once

#include <optional>

#include "Platform/Kit/Geometry.h"

struct NPToolTipPlacementInput {
  kit::Rect screenVisibleFrame;          // S: all zero without a screen
  kit::Point point;                      // P: the spot on the screen
  std::optional<kit::Rect> windowFrame;  // the caller's window, when there is one
  kit::Size toolTipSize;                 // the tooltip window's current size
};

struct NPToolTipPlacement {
  unsigned long position = 1;
  // The new arrow offset, or none to leave the current one.
  std::optional<double> arrowOffset;
  bool operator==(const NPToolTipPlacement&) const = default;
};

// Below the spot (1), or above it (3) when there is no room below but room above; shifted to
// 9/11 near the left edge of the visible part of the window and 8/10 near its right edge.
NPToolTipPlacement NPBestVerticalToolTipPosition(const NPToolTipPlacementInput& input);
// Left of the spot (0, 4, 5) or, with no room on its left, right of it (2, 6, 7); shifted near
// the bottom (4, 6) and the top (5, 7) of the visible part of the window.
NPToolTipPlacement NPBestHorizontalToolTipPosition(const NPToolTipPlacementInput& input);
