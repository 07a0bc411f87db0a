/*
 * Builds paths on a QPainterPath held in Impl, which keeps Qt types out of the header. The static
 * makers start from an empty path and call the matching append method. Most methods map to a
 * single Qt call, but appendArc computes the touching points and the centre itself and leaves the
 * curve to appendCircularArc.
 */
#include "Platform/Kit/BezierPath.h"

#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Internal/QtBridge.h"

namespace kit {

struct BezierPath::Impl {
  QPainterPath path;
  // Qt's default is the odd-even rule, which would leave holes where subpaths of the same
  // direction overlap. Copies of Impl carry the rule along.
  Impl() { path.setFillRule(Qt::WindingFill); }
};

namespace {

// A zero vector stays zero instead of dividing by zero; appendArc relies on this to detect
// coinciding points.
Point normalized(Point v) {
  const double len = std::hypot(v.x, v.y);
  return len > 0 ? Point{v.x / len, v.y / len} : Point{};
}

// Appends a circular arc around c of radius r from angle a0 through sweep radians (bottom-up,
// counter-clockwise positive) as cubic pieces of at most a quarter turn.
void appendCircularArc(QPainterPath& path, Point c, double r, double a0, double sweep) {
  // Subtracting 1e-9 keeps rounding from splitting an exact quarter turn in two. A sweep of 3π/4
  // gives 1.5, so two pieces of 3π/8.
  const int pieces = std::max(1, int(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
  const double step = sweep / pieces;
  // The control points' distance along the tangents, as a share of the radius: about 0.5523 for a
  // quarter turn. It is negative for a clockwise sweep, so the formulas below serve both
  // directions.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < pieces; ++i) {
    const double s = a0 + i * step, e = s + step;
    const Point p0{c.x + r * std::cos(s), c.y + r * std::sin(s)};
    const Point p3{c.x + r * std::cos(e), c.y + r * std::sin(e)};
    const Point p1{p0.x - k * r * std::sin(s), p0.y + k * r * std::cos(s)};
    const Point p2{p3.x + k * r * std::sin(e), p3.y - k * r * std::cos(e)};
    // cubicTo starts at the current point, so the caller must already have drawn to the arc's
    // start.
    path.cubicTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
  }
}

}  // namespace

BezierPath::BezierPath() : impl_(std::make_unique<Impl>()) {}
// Declaring the copy operations suppresses the implicit moves, so moving a path copies it and
// impl_ is never left null.
BezierPath::BezierPath(const BezierPath& o)
    : impl_(std::make_unique<Impl>(*o.impl_)),
      lineWidth_(o.lineWidth_),
      join_(o.join_),
      cap_(o.cap_) {}
BezierPath& BezierPath::operator=(const BezierPath& o) {
  if (this != &o) {
    *impl_ = *o.impl_;
    lineWidth_ = o.lineWidth_;
    join_ = o.join_;
    cap_ = o.cap_;
  }
  return *this;
}
BezierPath::~BezierPath() = default;

BezierPath BezierPath::rect(const Rect& r) {
  BezierPath p;
  p.appendRect(r);
  return p;
}

BezierPath BezierPath::roundedRect(const Rect& r, CGFloat xr, CGFloat yr) {
  BezierPath p;
  p.appendRoundedRect(r, xr, yr);
  return p;
}

BezierPath BezierPath::ovalInRect(const Rect& r) {
  BezierPath p;
  p.appendOval(r);
  return p;
}

void BezierPath::moveTo(Point p) {
  impl_->path.moveTo(p.x, p.y);
}
void BezierPath::lineTo(Point p) {
  impl_->path.lineTo(p.x, p.y);
}
void BezierPath::curveTo(Point end, Point c1, Point c2) {
  // Qt takes the end point last, Kit first.
  impl_->path.cubicTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}

void BezierPath::appendArc(Point from, Point to, CGFloat radius) {
  const Point p0 = currentPoint();
  const Point v1 = normalized(p0 - from), v2 = normalized(to - from);
  // Rounding can push the dot product just past 1, for which acos would give NaN.
  const double cosTheta = std::clamp(v1.x * v2.x + v1.y * v2.y, -1.0, 1.0);
  const double theta = std::acos(cosTheta);
  // Angles of 0 and π have no usable touching circle. A zero vector gives a cosine of 0 and so
  // looks like a right angle, which is why it is tested separately.
  if (radius <= 0 || theta < 1e-9 || std::abs(theta - std::numbers::pi) < 1e-9 || (v1 == Point{}) ||
      (v2 == Point{})) {
    lineTo(from);
    return;
  }
  // With the current point (0, 0), from (20, 0), to (20, 20) and radius 5, theta is π/2 and d is
  // 5: the touching points are (15, 0) and (20, 5), the centre (15, 5).
  const double d = radius / std::tan(theta / 2);
  const Point t1{from.x + v1.x * d, from.y + v1.y * d};
  const Point t2{from.x + v2.x * d, from.y + v2.y * d};
  const Point bisector = normalized(Point{v1.x + v2.x, v1.y + v2.y});
  const double h = radius / std::sin(theta / 2);
  const Point c{from.x + bisector.x * h, from.y + bisector.y * h};
  lineTo(t1);
  const double a0 = std::atan2(t1.y - c.y, t1.x - c.x);
  // The raw difference can exceed half a turn when the angles lie on either side of ±π. From 3π/4
  // to -3π/4 it is -3π/2, which the loops turn into π/2, the short way round.
  double sweep = std::atan2(t2.y - c.y, t2.x - c.x) - a0;
  while (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
  while (sweep < -std::numbers::pi) sweep += 2 * std::numbers::pi;
  appendCircularArc(impl_->path, c, radius, a0, sweep);
}

void BezierPath::appendRect(const Rect& r) {
  impl_->path.addRect(r.x(), r.y(), r.width(), r.height());
}

void BezierPath::appendRoundedRect(const Rect& r, CGFloat xr, CGFloat yr) {
  // Radii stop at half the side: 8 on a rectangle 10 wide becomes 5.
  xr = std::clamp<CGFloat>(xr, 0, r.width() / 2);
  yr = std::clamp<CGFloat>(yr, 0, r.height() / 2);
  impl_->path.addRoundedRect(QRectF(r.x(), r.y(), r.width(), r.height()), xr, yr);
}

void BezierPath::appendOval(const Rect& r) {
  impl_->path.addEllipse(QRectF(r.x(), r.y(), r.width(), r.height()));
}

void BezierPath::close() {
  impl_->path.closeSubpath();
}

bool BezierPath::isEmpty() const {
  return impl_->path.elementCount() == 0;
}

Point BezierPath::currentPoint() const {
  const QPointF p = impl_->path.currentPosition();
  return {p.x(), p.y()};
}

Rect BezierPath::bounds() const {
  const QRectF r = impl_->path.boundingRect();
  return Rect(r.x(), r.y(), r.width(), r.height());
}

bool BezierPath::contains(Point p) const {
  return impl_->path.contains(QPointF(p.x, p.y));
}

void BezierPath::fill(GraphicsContext& context) const {
  context.fill(*this);
}
void BezierPath::stroke(GraphicsContext& context) const {
  context.stroke(*this);
}

// The reference points into path's own Impl, so it must not outlive path.
const QPainterPath& qtPath(const BezierPath& path) {
  return path.impl().path;
}

}  // namespace kit
