// Vector paths: lines, cubic curves, tangent arcs, rectangles, rounded rectangles and ovals, in
// bottom-up points, with the line settings a stroke uses. A value type; fill and stroke it
// through a GraphicsContext.
#pragma once

#include <memory>

#include "Platform/Kit/Geometry.h"

namespace kit {

class GraphicsContext;

enum class LineJoinStyle : int { miter = 0, round = 1, bevel = 2 };
enum class LineCapStyle : int { butt = 0, round = 1, square = 2 };

class BezierPath {
 public:
  BezierPath();
  BezierPath(const BezierPath& other);
  BezierPath& operator=(const BezierPath& other);
  ~BezierPath();

  static BezierPath rect(const Rect& r);
  static BezierPath roundedRect(const Rect& r, CGFloat xRadius, CGFloat yRadius);
  static BezierPath ovalInRect(const Rect& r);

  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point end, Point control1, Point control2);
  // From the current point: a line towards `from` that ends where a circle of radius touches
  // both the line (current point, from) and the line (from, to), then the arc along that
  // circle; the current point becomes the second touching point. Without room for a circle
  // (collinear points, radius 0) it is a line to `from`.
  void appendArc(Point from, Point to, CGFloat radius);
  void appendRect(const Rect& r);
  void appendRoundedRect(const Rect& r, CGFloat xRadius, CGFloat yRadius);
  void appendOval(const Rect& r);
  void close();

  bool isEmpty() const;
  Point currentPoint() const;
  Rect bounds() const;
  // Whether p lies inside the filled path (non-zero winding).
  bool contains(Point p) const;

  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat w) { lineWidth_ = w; }
  LineJoinStyle lineJoinStyle() const { return join_; }
  void setLineJoinStyle(LineJoinStyle s) { join_ = s; }
  LineCapStyle lineCapStyle() const { return cap_; }
  void setLineCapStyle(LineCapStyle s) { cap_ = s; }

  // With the context's current fill or stroke colour.
  void fill(GraphicsContext& context) const;
  void stroke(GraphicsContext& context) const;

  // Kit's backend object (opaque outside Kit).
  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
  CGFloat lineWidth_ = 1;
  LineJoinStyle join_ = LineJoinStyle::miter;
  LineCapStyle cap_ = LineCapStyle::butt;
};

}  // namespace kit
