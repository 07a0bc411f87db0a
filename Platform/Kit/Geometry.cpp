/*
 * Rectangle arithmetic works on the edges and converts back to origin and size at the end. Empty
 * rectangles are dealt with apart, so they neither overlap anything nor stretch a union.
 */
#include "Platform/Kit/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kit {

bool Rect::contains(Point p) const {
  return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& r) const {
  // Shared edges are allowed, so a non-empty rectangle contains itself; an empty one neither
  // contains nor is contained.
  return !isEmpty() && !r.isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() &&
         r.minY() >= minY() && r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const {
  return !intersection(r).isEmpty();
}

Rect Rect::intersection(const Rect& r) const {
  const CGFloat x0 = std::max(minX(), r.minX());
  const CGFloat y0 = std::max(minY(), r.minY());
  const CGFloat x1 = std::min(maxX(), r.maxX());
  const CGFloat y1 = std::min(maxY(), r.maxY());
  // Rectangles that only touch have x1 == x0 or y1 == y0 and count as not overlapping.
  if (x1 <= x0 || y1 <= y0) return Rect();
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWith(const Rect& r) const {
  if (isEmpty()) return r;
  if (r.isEmpty()) return *this;
  const CGFloat x0 = std::min(minX(), r.minX());
  const CGFloat y0 = std::min(minY(), r.minY());
  return Rect(x0, y0, std::max(maxX(), r.maxX()) - x0, std::max(maxY(), r.maxY()) - y0);
}

Rect Rect::insetBy(CGFloat dx, CGFloat dy) const {
  // Nothing stops the size from going negative: width 10 inset by 6 gives -2, which isEmpty()
  // reports as empty.
  return Rect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
}

Rect Rect::offsetBy(CGFloat dx, CGFloat dy) const {
  return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
}

Rect Rect::integral() const {
  // Rounds the edges, not the size: x 0.5 with width 1 spans 0.5 to 1.5 and becomes 0 to 2.
  const CGFloat x0 = std::floor(minX()), y0 = std::floor(minY());
  return Rect(x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0);
}

std::string toString(const Point& p) {
  char b[64];
  std::snprintf(b, sizeof b, "{%g, %g}", p.x, p.y);
  return b;
}

std::string toString(const Size& s) {
  char b[64];
  std::snprintf(b, sizeof b, "{%g, %g}", s.width, s.height);
  return b;
}

std::string toString(const Rect& r) {
  return "{" + toString(r.origin) + ", " + toString(r.size) + "}";
}

}  // namespace kit
