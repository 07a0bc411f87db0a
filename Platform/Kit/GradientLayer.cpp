/*
 * Holds the gradient's description, calls setNeedsDisplay() after each change, and builds a fresh
 * Gradient from it at each drawing.
 */
#include "Platform/Kit/GradientLayer.h"

#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/Gradient.h"
#include "Platform/Kit/GraphicsContext.h"

namespace kit {

void GradientLayer::setColors(std::vector<Color> colors) {
  colors_ = std::move(colors);
  setNeedsDisplay();
}

void GradientLayer::setLocations(std::vector<CGFloat> locations) {
  locations_ = std::move(locations);
  setNeedsDisplay();
}

void GradientLayer::setStartPoint(Point p) {
  start_ = p;
  setNeedsDisplay();
}

void GradientLayer::setEndPoint(Point p) {
  end_ = p;
  setNeedsDisplay();
}

void GradientLayer::drawInContext(GraphicsContext& context) {
  if (colors_.empty()) return;
  std::vector<Gradient::Stop> stops;
  for (std::size_t i = 0; i < colors_.size(); ++i) {
    // A colour with no location of its own takes its even position by index: three colours with
    // locations {0.2} get 0.2, 0.5 and 1.
    const CGFloat at = i < locations_.size() ? locations_[i]
                       : colors_.size() > 1  ? CGFloat(i) / CGFloat(colors_.size() - 1)
                                             : 0;
    stops.push_back({colors_[i], at});
  }
  const Rect b = bounds();
  // Scales unit coordinates to the bounds: in (0, 0, 200, 100) the default start (0.5, 0) becomes
  // (100, 0).
  auto point = [&](Point unit) {
    return Point{b.x() + unit.x * b.width(), b.y() + unit.y * b.height()};
  };
  context.drawLinearGradient(Gradient(std::move(stops)), b, point(start_), point(end_));
}

}  // namespace kit
