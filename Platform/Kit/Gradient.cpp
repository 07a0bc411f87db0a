/*
 * Turns a list of colours into stops and hands the painting to the context, passing itself along.
 */
#include "Platform/Kit/Gradient.h"

#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/GraphicsContext.h"

namespace kit {

Gradient::Gradient(std::vector<Color> colors) {
  const std::size_t n = colors.size();
  // Three colours land at 0, 0.5 and 1; a single colour takes 0, which avoids dividing by n - 1 =
  // 0.
  for (std::size_t i = 0; i < n; ++i)
    stops_.push_back({colors[i], n > 1 ? CGFloat(i) / CGFloat(n - 1) : 0});
}

Gradient::Gradient(std::vector<Stop> stops) : stops_(std::move(stops)) {}

void Gradient::drawInRect(GraphicsContext& context, const Rect& rect, double angle) const {
  context.drawLinearGradient(*this, BezierPath::rect(rect), angle);
}

void Gradient::drawInBezierPath(GraphicsContext& context, const BezierPath& path,
                                double angle) const {
  context.drawLinearGradient(*this, path, angle);
}

}  // namespace kit
