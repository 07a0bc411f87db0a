/*
 * Draws through a borrowed QPainter. Colours and shadow live in Impl's own state, while clip and
 * transform live in the painter, so saving and restoring must move both stacks together. The fill,
 * stroke, image and gradient calls end in withShadow, which runs the same painting code twice when
 * a shadow is set: first into a separate canvas that becomes the shadow, then onto the real target
 * above it.
 */
#include "Platform/Kit/GraphicsContext.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>
#include <vector>

#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/Gradient.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Internal/Effects.h"
#include "Platform/Kit/Internal/QtBridge.h"

namespace kit {

struct GraphicsContext::Impl {
  struct State {
    Color fill = Color::blackColor();
    Color stroke = Color::blackColor();
    std::optional<Shadow> shadow;
  };
  QPainter* painter;
  QImage* target;
  // Device pixels per point. Shadows are composed in device pixels, so their blur and offset are
  // multiplied by it.
  double scale;
  State state;
  std::vector<State> saved;

  // Paints with paint(painter), casting the current shadow first when one is set. bounds is
  // where the painting lies, in the context's points.
  template <class F>
  void withShadow(const QRectF& bounds, F&& paint) {
    if (state.shadow && state.shadow->color.alpha > 0) {
      const Shadow& s = *state.shadow;
      // Half the radius, in device pixels: radius 8 at scale 2 gives sigma 8 and a reach of 26.
      // Three deviations cover nearly all of a Gaussian, so little is lost at the canvas edge.
      const double sigma = s.blurRadius / 2 * scale;
      // The shape is drawn apart only where it lies (plus the blur's reach), not over the
      // whole target.
      const int reach = int(std::ceil(3 * sigma)) + 2;
      // The painter's transform takes the bounds from points to device pixels, and aligning rounds
      // outwards so that partly covered edge pixels are kept.
      const QRect region = painter->transform().mapRect(bounds).toAlignedRect();
      const QRect area = region.adjusted(-reach, -reach, reach, reach);
      if (!area.isEmpty()) {
        QImage canvas = makeCanvas(area.width(), area.height());
        {
          // The inner scope ends this painter before the canvas is read for the shadow.
          QPainter sp(&canvas);
          sp.setRenderHints(painter->renderHints());
          // The painter's transform applies first, then the shift to the canvas origin: a point at
          // device (120, 80) with area at (100, 50) lands on (20, 30).
          sp.setTransform(painter->transform() * QTransform::fromTranslate(-area.x(), -area.y()));
          paint(sp);
        }
        // The height changes sign because device rows grow downwards: offset (0, -2) at scale 2
        // moves the shadow 4 pixels down.
        paintShadow(*painter, canvas, area.topLeft(), toQColor(s.color), sigma,
                    s.offset.width * scale, -s.offset.height * scale, canvas.rect());
      }
    }
    paint(*painter);
  }
};

GraphicsContext::GraphicsContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GraphicsContext::~GraphicsContext() = default;

void GraphicsContext::saveGraphicsState() {
  impl_->saved.push_back(impl_->state);
  impl_->painter->save();
}

void GraphicsContext::restoreGraphicsState() {
  // A restore without a matching save does nothing, which keeps the painter's stack in step with
  // this one.
  if (impl_->saved.empty()) return;
  impl_->state = impl_->saved.back();
  impl_->saved.pop_back();
  impl_->painter->restore();
}

void GraphicsContext::setFillColor(const Color& c) {
  impl_->state.fill = c;
}
void GraphicsContext::setStrokeColor(const Color& c) {
  impl_->state.stroke = c;
}
void GraphicsContext::setShadow(const Shadow& s) {
  impl_->state.shadow = s;
}
void GraphicsContext::clearShadow() {
  impl_->state.shadow.reset();
}
void GraphicsContext::translate(CGFloat dx, CGFloat dy) {
  impl_->painter->translate(dx, dy);
}

void GraphicsContext::clipToRect(const Rect& r) {
  // Without IntersectClip Qt would replace the current clip, which could widen it.
  impl_->painter->setClipRect(QRectF(r.x(), r.y(), r.width(), r.height()), Qt::IntersectClip);
}

void GraphicsContext::clip(const BezierPath& path) {
  impl_->painter->setClipPath(qtPath(path), Qt::IntersectClip);
}

void GraphicsContext::fillRect(const Rect& r) {
  fill(BezierPath::rect(r));
}

void GraphicsContext::fill(const BezierPath& path) {
  const QColor color = toQColor(impl_->state.fill);
  const QPainterPath& p = qtPath(path);
  impl_->withShadow(p.boundingRect(), [&](QPainter& painter) { painter.fillPath(p, color); });
}

void GraphicsContext::stroke(const BezierPath& path) {
  QPen pen(toQColor(impl_->state.stroke), path.lineWidth());
  // QPen starts with bevel joins and square caps, so both styles are set explicitly, with miter
  // and flat as the remaining cases.
  pen.setJoinStyle(path.lineJoinStyle() == LineJoinStyle::round   ? Qt::RoundJoin
                   : path.lineJoinStyle() == LineJoinStyle::bevel ? Qt::BevelJoin
                                                                  : Qt::MiterJoin);
  pen.setCapStyle(path.lineCapStyle() == LineCapStyle::round    ? Qt::RoundCap
                  : path.lineCapStyle() == LineCapStyle::square ? Qt::SquareCap
                                                                : Qt::FlatCap);
  const QPainterPath& p = qtPath(path);
  const double w = path.lineWidth();
  // Half the line width lies outside the path, so the box is grown before the shadow's canvas is
  // sized from it.
  impl_->withShadow(p.boundingRect().adjusted(-w, -w, w, w),
                    [&](QPainter& painter) { painter.strokePath(p, pen); });
}

void GraphicsContext::drawImage(const Image& image, const Rect& r, double opacity) {
  const QRectF bounds(r.x(), r.y(), r.width(), r.height());
  impl_->withShadow(bounds, [&](QPainter& painter) {
    painter.save();
    // Image rows run downwards but the context's y grows upwards. Moving to the top edge and
    // flipping y puts the first row at r.maxY(); otherwise the picture would appear upside down.
    painter.translate(r.x(), r.maxY());
    painter.scale(1, -1);
    // Multiplies instead of replacing, so an opacity already set on the painter still counts.
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(QRectF(0, 0, r.width(), r.height()), qtImage(image));
    painter.restore();
  });
}

namespace {

QLinearGradient qtGradient(const Gradient& g, Point start, Point end) {
  QLinearGradient q(start.x, start.y, end.x, end.y);
  // Qt ignores positions outside 0 to 1, so they are clamped. Stops that end up at the same
  // position keep only the later colour.
  for (const auto& s : g.stops())
    q.setColorAt(std::clamp<double>(s.location, 0, 1), toQColor(s.color));
  if (g.stops().size() == 1) q.setColorAt(1, toQColor(g.stops().front().color));
  return q;
}

}  // namespace

void GraphicsContext::drawLinearGradient(const Gradient& g, const BezierPath& path, double angle) {
  const Rect b = path.bounds();
  const double a = angle * std::numbers::pi / 180;
  const double dx = std::cos(a), dy = std::sin(a);
  // Half the box's extent along the gradient's direction, so the line through the centre just
  // reaches the outermost corners. A 100 by 50 box gives 50 at 0 degrees, 25 at 90 and about 53 at
  // 45.
  const double half = (std::abs(b.width() * dx) + std::abs(b.height() * dy)) / 2;
  const Point c{b.midX(), b.midY()};
  const QLinearGradient q =
      qtGradient(g, {c.x - dx * half, c.y - dy * half}, {c.x + dx * half, c.y + dy * half});
  const QPainterPath& p = qtPath(path);
  impl_->withShadow(p.boundingRect(), [&](QPainter& painter) { painter.fillPath(p, QBrush(q)); });
}

void GraphicsContext::drawLinearGradient(const Gradient& g, const Rect& r, Point start, Point end) {
  const QRectF bounds(r.x(), r.y(), r.width(), r.height());
  // Start and end may lie inside r; past them Qt's default spread continues the end colours.
  const QLinearGradient q = qtGradient(g, start, end);
  impl_->withShadow(bounds, [&](QPainter& painter) { painter.fillRect(bounds, QBrush(q)); });
}

CGFloat GraphicsContext::backingScaleFactor() const {
  return impl_->scale;
}

QPainter& painterOf(GraphicsContext& context) {
  return *context.impl().painter;
}

// Only the addresses of painter and target are kept, so both must outlive the context. The
// painter's transform is used as it stands and must already map bottom-up points to device pixels.
std::unique_ptr<GraphicsContext> makeGraphicsContext(QPainter& painter, QImage& target,
                                                     CGFloat scale) {
  auto impl = std::make_unique<GraphicsContext::Impl>();
  impl->painter = &painter;
  impl->target = &target;
  impl->scale = scale;
  return std::make_unique<GraphicsContext>(std::move(impl));
}

}  // namespace kit
