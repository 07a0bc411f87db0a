// The colours of the button family, as red, green and blue of 255 with an alpha.
#pragma once

#include "Platform/Kit/Color.h"

namespace NPButtonColors {

// Channels run from 0 to 255 but alpha is a fraction with 1 as opaque, so blue(0.5) is the same
// hue at half strength.
inline kit::Color blue(double alpha = 1) {
  return kit::Color::fromRGB255(0, 120, 214, alpha);
}
inline kit::Color darkBlue(double alpha = 1) {
  return kit::Color::fromRGB255(0, 88, 156, alpha);
}
inline kit::Color brightBlue(double alpha = 1) {
  return kit::Color::fromRGB255(26, 153, 253, alpha);
}
inline kit::Color alertRed(double alpha = 1) {
  return kit::Color::fromRGB255(228, 70, 79, alpha);
}
// The number in the name is the value of all three channels, here 74 each, which keeps the grey
// free of any tint.
inline kit::Color grey74(double alpha = 1) {
  return kit::Color::fromRGB255(74, 74, 74, alpha);
}
inline kit::Color grey155(double alpha = 1) {
  return kit::Color::fromRGB255(155, 155, 155, alpha);
}
inline kit::Color paleBlue(double alpha = 1) {
  return kit::Color::fromRGB255(210, 226, 241, alpha);
}
inline kit::Color ink(double alpha = 1) {
  return kit::Color::fromRGB255(13, 16, 23, alpha);
}
inline kit::Color shadowLilac(double alpha = 1) {
  return kit::Color::fromRGB255(219, 215, 226, alpha);
}
// Starts from the toolkit's black and replaces its alpha, so black() is opaque and black(0.2) a
// faint shade.
inline kit::Color black(double alpha = 1) {
  return kit::Color::blackColor().withAlpha(alpha);
}
inline kit::Color white() {
  return kit::Color::whiteColor();
}
inline kit::Color clear() {
  return kit::Color::clearColor();
}

}  // namespace NPButtonColors
