// Linear colour gradients: colours at locations from 0 to 1, drawn through a GraphicsContext.
#pragma once

#include <vector>

#include "Platform/Kit/Color.h"
#include "Platform/Kit/Geometry.h"

namespace kit {

class BezierPath;
class GraphicsContext;

class Gradient {
 public:
  struct Stop {
    Color color;
    CGFloat location;
  };

  // Colours spread evenly from 0 to 1 (one colour paints uniformly).
  explicit Gradient(std::vector<Color> colors);
  explicit Gradient(std::vector<Stop> stops);
  Gradient(Color start, Color end) : Gradient(std::vector<Color>{start, end}) {}

  const std::vector<Stop>& stops() const { return stops_; }

  // Angle in degrees: 0 runs from the left edge of the box to the right, 90 from bottom to top.
  void drawInRect(GraphicsContext& context, const Rect& rect, double angle) const;
  void drawInBezierPath(GraphicsContext& context, const BezierPath& path, double angle) const;

 private:
  std::vector<Stop> stops_;
};

}  // namespace kit
