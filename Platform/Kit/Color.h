// Colours: red, green, blue and alpha components from 0 to 1, in the sRGB space. A value type;
// "no colour" is an empty std::optional<Color> wherever a colour may be absent.
#pragma once

#include <string>

namespace kit {

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  bool operator==(const Color&) const = default;

  // Components given as whole numbers of 255 (alpha stays 0..1).
  static Color fromRGB255(int r, int g, int b, double alpha = 1.0) {
    return {r / 255.0, g / 255.0, b / 255.0, alpha};
  }
  static Color whiteColor() { return {1, 1, 1, 1}; }
  static Color blackColor() { return {0, 0, 0, 1}; }
  static Color clearColor() { return {0, 0, 0, 0}; }
  static Color redColor() { return {1, 0, 0, 1}; }
  static Color blueColor() { return {0, 0, 1, 1}; }
  // The colour of selected-text highlights and of Kit's own focus rings.
  static Color selectedTextBackground() { return {0.70, 0.84, 1.0, 1}; }
  static Color keyboardFocusIndicator() { return {0.10, 0.45, 0.90, 0.6}; }
  // Text of controls that are disabled.
  static Color disabledControlText() { return {0, 0, 0, 0.25}; }

  Color withAlpha(double a) const { return {red, green, blue, a}; }
  std::string description() const;
};

}  // namespace kit
