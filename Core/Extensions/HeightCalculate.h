// HeightCalculate: how tall a text becomes when it is wrapped at a given width, as a text view
// of that width lays it out (a container as wide as the width, unbounded in height, with the
// text view's default line-fragment padding). The message area, the license area and the alert
// card size themselves with it.
//
// A missing text, a missing font or attributes, or a negative width measure 0 without laying
// anything out. Main thread only (the measurement uses the window layer's text engine).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Kit/AttributedString.h"
#include "Platform/Kit/Font.h"

class HeightCalculate {
 public:
  // The text in one font throughout.
  static double heightWithString(const std::optional<std::string>& text,
                                 const std::shared_ptr<kit::Font>& font, double width);
  // The text with all of the attributes applied to the whole of it; the paragraph style
  // (alignment, line spacing, line breaking) takes part in the measurement.
  static double heightWithString(const std::optional<std::string>& text,
                                 const std::optional<kit::TextAttributes>& attributes,
                                 double width);

  // The line-fragment padding of a text container that nobody changed: 5 points either side.
  static constexpr double kLineFragmentPadding = 5;
};
