// A layer that paints a linear gradient over its bounds, between a start and an end point
// given in units of the bounds ((0, 0) the bottom left, (1, 1) the top right).
#pragma once

#include <vector>

#include "Platform/Kit/Layer.h"

namespace kit {

class GradientLayer : public Layer {
 public:
  const std::vector<Color>& colors() const { return colors_; }
  void setColors(std::vector<Color> colors);
  // Locations of the colours from 0 to 1; empty spreads them evenly.
  const std::vector<CGFloat>& locations() const { return locations_; }
  void setLocations(std::vector<CGFloat> locations);
  Point startPoint() const { return start_; }
  void setStartPoint(Point p);
  Point endPoint() const { return end_; }
  void setEndPoint(Point p);

  void drawInContext(GraphicsContext& context) override;

 private:
  std::vector<Color> colors_;
  std::vector<CGFloat> locations_;
  Point start_{0.5, 0};
  Point end_{0.5, 1};
};

}  // namespace kit
