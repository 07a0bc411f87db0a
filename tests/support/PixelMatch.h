// Comparing a pixel read back from a rendered window or the screen with the colour expected
// there, within a tolerance per channel: what the drawing tests check instead of golden images.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "Platform/Kit/Color.h"

namespace testsupport {

enum class Alpha { ignored, compared };

inline ::testing::AssertionResult pixelNear(const std::optional<kit::Color>& actual,
                                            const kit::Color& expected, double tolerance,
                                            Alpha alpha = Alpha::ignored) {
  if (!actual) return ::testing::AssertionFailure() << "no pixel there";
  const bool ok =
      std::abs(actual->red - expected.red) <= tolerance &&
      std::abs(actual->green - expected.green) <= tolerance &&
      std::abs(actual->blue - expected.blue) <= tolerance &&
      (alpha == Alpha::ignored || std::abs(actual->alpha - expected.alpha) <= tolerance);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "pixel " << actual->description() << ", expected " << expected.description();
}

}  // namespace testsupport
