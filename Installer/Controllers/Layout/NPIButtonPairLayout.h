// The continue and cancel buttons share one row, centred in the view with a 24-point gap,
// cancel on the left. A button is as wide as its title plus 36 points, never narrower than
// 130 and never wider than 150; a title cut off by the upper limit is offered as the button's
// tooltip.
#pragma once

struct NPIButtonPairLayout {
  double cancelX, cancelWidth;
  double continueX, continueWidth;
  bool cancelNeedsToolTip, continueNeedsToolTip;
};

// Title widths as measured (in the continue button's font); they are rounded to whole points
// first (half a point rounds up).
NPIButtonPairLayout buttonPairLayout(double continueTitleWidth, double cancelTitleWidth,
                                     double viewWidth);
