#include "Installer/Controllers/Layout/NPIMessageLayout.h"

#include <algorithm>

namespace {
constexpr double kSideMargin = 40;
constexpr double kGapAboveProgressBar = 24;
}  // namespace

NPIColor messageTextColor(bool isError) {
  if (isError) return {0.8980392156862745, 0.2980392156862745, 0.3333333333333333, 1.0};
  return {0.2901960784313726, 0.2901960784313726, 0.2901960784313726, 1.0};
}

double messageAreaWidth(double viewWidth) {
  return viewWidth - 2 * kSideMargin;
}

NPIFrame messageAreaFrame(double viewWidth, double progressBarY, double progressBarHeight,
                          double containerHeight, double textHeight) {
  const double y = progressBarY + progressBarHeight + kGapAboveProgressBar;
  const double available = containerHeight - y;
  // A container too low for any text gives an empty area rather than a negative height.
  const double height = std::max(0.0, std::min(available, textHeight));
  return {kSideMargin, y, messageAreaWidth(viewWidth), height};
}
