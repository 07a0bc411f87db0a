#include "Installer/Controllers/Layout/NPIButtonPairLayout.h"

#include <cmath>

namespace {

constexpr double kTitlePadding = 36;
constexpr double kNarrowestTitle = 94;  // narrower titles give the minimum width
constexpr double kMinimumWidth = 130;
constexpr double kMaximumWidth = 150;
constexpr double kGap = 24;

struct ButtonWidth {
  double width;
  bool needsToolTip;
};

ButtonWidth buttonWidth(double titleWidth) {
  const double rounded = std::trunc(titleWidth + 0.5);
  const double width = rounded >= kNarrowestTitle ? rounded + kTitlePadding : kMinimumWidth;
  if (width > kMaximumWidth) return {kMaximumWidth, true};
  return {width, false};
}

}  // namespace

NPIButtonPairLayout buttonPairLayout(double continueTitleWidth, double cancelTitleWidth,
                                     double viewWidth) {
  const ButtonWidth continueButton = buttonWidth(continueTitleWidth);
  const ButtonWidth cancelButton = buttonWidth(cancelTitleWidth);
  const double total = continueButton.width + cancelButton.width + kGap;
  const double left = (viewWidth - total) / 2;
  return {left,
          cancelButton.width,
          left + cancelButton.width + kGap,
          continueButton.width,
          cancelButton.needsToolTip,
          continueButton.needsToolTip};
}
