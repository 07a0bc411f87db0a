// The drawing surface a view draws into: fills, strokes, clips, images, gradients and shadows,
// in the view's own bottom-up coordinates (points).
//
// Kit makes one for each drawing pass and hands it to View::draw; it lives only for that call.
// The state (colours, shadow, clip, translation) is saved and restored as a stack, as the
// platform's graphics state is. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "Platform/Kit/Color.h"
#include "Platform/Kit/Geometry.h"

namespace kit {

class BezierPath;
class Gradient;
class Image;

// A shadow cast by what is filled, stroked or drawn while it is set. The offset is bottom-up:
// (0, -2) puts the shadow 2 points below the shape. The blur radius spreads it like a Gaussian
// whose deviation is half the radius.
struct Shadow {
  Size offset;
  CGFloat blurRadius = 0;
  Color color = Color::blackColor().withAlpha(1.0 / 3);
};

class GraphicsContext {
 public:
  ~GraphicsContext();

  void saveGraphicsState();
  void restoreGraphicsState();

  void setFillColor(const Color& color);
  void setStrokeColor(const Color& color);
  void setShadow(const Shadow& shadow);
  void clearShadow();
  void translate(CGFloat dx, CGFloat dy);
  // Narrows the clip (it never widens until the state is restored).
  void clipToRect(const Rect& rect);
  void clip(const BezierPath& path);

  // With the current fill or stroke colour (and shadow).
  void fillRect(const Rect& rect);
  void fill(const BezierPath& path);
  // Uses the path's line width and join and cap styles.
  void stroke(const BezierPath& path);
  void drawImage(const Image& image, const Rect& destination, double opacity = 1.0);
  // Fills path with a linear gradient at angle degrees (0: left to right, 90: bottom to top),
  // spanning the path's bounding box.
  void drawLinearGradient(const Gradient& gradient, const BezierPath& path, double angle);
  // Fills rect with a gradient running from start to end (points in this context).
  void drawLinearGradient(const Gradient& gradient, const Rect& rect, Point start, Point end);

  // Device pixels per point of what is being drawn.
  CGFloat backingScaleFactor() const;

  // Kit's backend state (opaque outside Kit); contexts are made only by Kit's renderer.
  struct Impl;
  explicit GraphicsContext(std::unique_ptr<Impl> impl);
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kit
