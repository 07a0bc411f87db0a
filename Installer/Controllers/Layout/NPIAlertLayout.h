// The alert card's geometry as plain functions of measured values, so it is tested without a
// display and NPIAlertViewController only applies it. Points, bottom-up, in the card's own
// coordinates (origin at its bottom left).
//
//   +------------------------------------------------+
//   |  message (15 below the top, 28 in)             |
//   |                                                |  15 + message height below the top:
//   |  body (30 in, 30 below the message or the top) |  the body's top edge
//   |  checkbox (15 below the body)                  |
//   |                          alternate    default  |  30 from the right and the bottom,
//   +------------------------------------------------+  30 between the buttons
#pragma once

#include <optional>

#include "Platform/Kit/Geometry.h"

struct NPIAlertMetrics {
  double bodyHeight = 0;    // the informative text measured at the card's width - 60
  double buttonHeight = 0;  // the default line height of the buttons' font + 2
  // Heights as the interface description gives them; absent: that part is not shown.
  std::optional<double> messageFieldHeight;
  std::optional<double> checkboxHeight;
};

// The card's height: body, buttons and margins, plus checkbox and message with their gaps.
double alertCardHeight(const NPIAlertMetrics& metrics);

struct NPIAlertLayoutInput {
  kit::Size bounds;
  double bodyHeight = 0;
  double buttonHeight = 0;
  double defaultTitleWidth = 0;  // in the default button's font
  // In the message field's font; absent without a message.
  std::optional<double> messageLineHeight;
  // In the alternate button's font; absent without an alternate button.
  std::optional<double> alternateTitleWidth;
  // The checkbox's font line height and the width of its title ("   " + text); absent without
  // a checkbox.
  std::optional<double> checkboxLineHeight;
  std::optional<double> checkboxTitleWidth;
};

struct NPIAlertFrames {
  std::optional<kit::Rect> message;
  kit::Rect body;
  kit::Rect defaultButton;
  std::optional<kit::Rect> alternateButton;
  std::optional<kit::Rect> checkbox;
};

NPIAlertFrames alertLayout(const NPIAlertLayoutInput& input);
