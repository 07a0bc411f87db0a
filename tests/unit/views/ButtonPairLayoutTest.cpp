// The continue and cancel buttons: widths from their titles, centred in one row.
#include <gtest/gtest.h>

#include "Installer/Controllers/Layout/NPIButtonPairLayout.h"

namespace {

TEST(ButtonPairLayout, WidthsFromTitles) {
  struct Case {
    double continueTitle, cancelTitle;
    double continueWidth, cancelWidth;
    bool continueTip, cancelTip;
  } cases[] = {
      {40, 120, 130, 150, false, true},
      {94, 94, 130, 130, false, false},
      {93.6, 93.4, 130, 130, false, false},  // 93.6 rounds to 94, 93.4 to 93
      {114.4, 100, 150, 136, false, false},
      {114.5, 0, 150, 130, true, false},  // 115 + 36 = 151 is cut to 150
      {300, 300, 150, 150, true, true},
  };
  for (const auto& c : cases) {
    const auto layout = buttonPairLayout(c.continueTitle, c.cancelTitle, 600);
    EXPECT_EQ(layout.continueWidth, c.continueWidth) << c.continueTitle;
    EXPECT_EQ(layout.cancelWidth, c.cancelWidth) << c.cancelTitle;
    EXPECT_EQ(layout.continueNeedsToolTip, c.continueTip) << c.continueTitle;
    EXPECT_EQ(layout.cancelNeedsToolTip, c.cancelTip) << c.cancelTitle;
  }
}

TEST(ButtonPairLayout, CentredWithTheGapCancelOnTheLeft) {
  const auto layout = buttonPairLayout(40, 120, 600);
  EXPECT_EQ(layout.cancelX, 148);
  EXPECT_EQ(layout.continueX, 322);
  const auto narrow = buttonPairLayout(10, 10, 200);
  EXPECT_EQ(narrow.cancelX, -42);  // wider than the view: it overflows evenly on both sides
  EXPECT_EQ(narrow.continueX, narrow.cancelX + 130 + 24);
}

}  // namespace
