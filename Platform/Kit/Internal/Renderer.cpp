#include "Platform/Kit/Internal/Renderer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>

#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Internal/Effects.h"
#include "Platform/Kit/Internal/QtBridge.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/View.h"
#include "Platform/Kit/Window.h"

namespace kit {

namespace {

// Where drawing goes: a painter, the image it paints on, and the device pixels per point.
struct Target {
  QPainter* painter;
  QImage* image;
  double scale;
};

constexpr auto kHints =
    QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;

QRectF qRect(const Rect& r) {
  return QRectF(r.x(), r.y(), r.width(), r.height());
}

QPainterPath roundedPath(const Rect& r, double radius) {
  QPainterPath path;
  radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
  if (radius > 0)
    path.addRoundedRect(qRect(r), radius, radius);
  else
    path.addRect(qRect(r));
  return path;
}

void drawView(View& view, const Target& t);

void drawOwnContent(View& view, const Target& t) {
  t.painter->save();
  t.painter->setClipRect(qRect(view.bounds()), Qt::IntersectClip);
  auto context = makeGraphicsContext(*t.painter, *t.image, t.scale);
  view.draw(view.bounds(), *context);
  t.painter->restore();
  view.setNeedsDisplay(false);
}

void drawSubviews(View& view, const Target& t) {
  for (auto& s : std::vector<std::shared_ptr<View>>(view.subviews())) drawView(*s, t);
}

// The part of the device that a layer's composition can touch: its bounds and those of every
// sublayer and subview, in device pixels, with room for a shadow.
QRect extent(const Layer& layer, const Rect& bounds, const View* view, const Target& t) {
  Rect r = bounds;
  for (auto& s : layer.sublayers()) r = r.unionWith(s->presentationFrame());
  if (view)
    for (auto& s : view->subviews()) r = r.unionWith(s->frame());
  const double margin =
      std::max<double>(layer.shadowRadius() * 2, 0) +
      std::max(std::abs(layer.shadowOffset().width), std::abs(layer.shadowOffset().height)) + 2;
  return t.painter->transform()
      .mapRect(qRect(r.insetBy(-margin, -margin)))
      .toAlignedRect()
      .intersected(t.image->rect());
}

void renderLayer(Layer& layer, const Rect& bounds, View* view, const Target& t);

void drawSublayer(Layer& sub, const Target& t) {
  const Rect f = sub.presentationFrame();
  t.painter->save();
  t.painter->translate(f.x() - sub.bounds().x(), f.y() - sub.bounds().y());
  renderLayer(sub, sub.bounds(), nullptr, t);
  t.painter->restore();
}

// Background, own content, subviews and sublayers, border: one layer without its opacity and
// shadow.
void paintLayer(Layer& layer, const Rect& bounds, View* view, const Target& t) {
  QPainter& p = *t.painter;
  const QPainterPath shape = roundedPath(bounds, layer.cornerRadius());
  if (layer.backgroundColor()) p.fillPath(shape, toQColor(*layer.backgroundColor()));
  {
    p.save();
    p.setClipPath(shape, Qt::IntersectClip);
    auto context = makeGraphicsContext(p, *t.image, t.scale);
    layer.drawInContext(*context);
    p.restore();
  }
  p.save();
  if (layer.masksToBounds()) p.setClipPath(shape, Qt::IntersectClip);
  if (view) {
    drawOwnContent(*view, t);
    if (view->clipsToBounds()) p.setClipRect(qRect(bounds), Qt::IntersectClip);
    drawSubviews(*view, t);
  }
  for (auto& s : std::vector<std::shared_ptr<Layer>>(layer.sublayers())) drawSublayer(*s, t);
  p.restore();
  if (layer.borderWidth() > 0 && layer.borderColor()) {
    const double w = layer.borderWidth();
    QPen pen(toQColor(*layer.borderColor()), w);
    pen.setJoinStyle(Qt::MiterJoin);
    p.strokePath(
        roundedPath(bounds.insetBy(w / 2, w / 2), std::max(0.0, layer.cornerRadius() - w / 2)),
        pen);
  }
}

void blurBehind(Layer& layer, const Rect& bounds, const Target& t) {
  QPainter& p = *t.painter;
  const QRect device =
      p.transform().mapRect(qRect(bounds)).toAlignedRect().intersected(t.image->rect());
  if (device.isEmpty()) return;
  QImage behind = t.image->copy(device);
  blurImage(behind, layer.backgroundBlurRadius() * t.scale, behind.rect());
  const QPainterPath clip = p.transform().map(roundedPath(bounds, layer.cornerRadius()));
  p.save();
  p.resetTransform();
  p.setClipPath(clip, Qt::IntersectClip);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(device.topLeft(), behind);
  p.restore();
}

void renderLayer(Layer& layer, const Rect& bounds, View* view, const Target& t) {
  if (layer.isHidden() || layer.opacity() <= 0) return;
  if (layer.backgroundBlurRadius() > 0) blurBehind(layer, bounds, t);
  const bool shadow =
      layer.shadowOpacity() > 0 && layer.shadowColor() && layer.shadowColor()->alpha > 0;
  if (!shadow && layer.opacity() >= 1) {
    paintLayer(layer, bounds, view, t);
    return;
  }
  // Opacity and shadow apply to the composed layer: compose it apart, then lay it down.
  QImage canvas = makeCanvas(t.image->width(), t.image->height());
  {
    QPainter cp(&canvas);
    cp.setRenderHints(kHints);
    cp.setTransform(t.painter->transform());
    paintLayer(layer, bounds, view, Target{&cp, &canvas, t.scale});
  }
  if (shadow) {
    const Color c = *layer.shadowColor();
    const QColor color = toQColor(c.withAlpha(c.alpha * layer.shadowOpacity()));
    paintShadow(*t.painter, canvas, color, layer.shadowRadius() / 2 * t.scale,
                layer.shadowOffset().width * t.scale, -layer.shadowOffset().height * t.scale,
                extent(layer, bounds, view, t));
  }
  t.painter->save();
  t.painter->resetTransform();
  t.painter->setOpacity(t.painter->opacity() * layer.opacity());
  t.painter->drawImage(QPoint(0, 0), canvas);
  t.painter->restore();
}

// A view without subviews or a layer draws only inside its bounds, so one that lies outside
// the part of the window being drawn again can be left out.
bool outsideClip(const View& view, const QPainter& painter) {
  if (!view.subviews().empty() || view.layer() || !painter.hasClipping()) return false;
  return !qRect(view.frame()).intersects(painter.clipBoundingRect());
}

void drawView(View& view, const Target& t) {
  if (view.isHidden() || outsideClip(view, *t.painter)) return;
  QPainter& p = *t.painter;
  p.save();
  p.translate(view.frame().x() - view.bounds().x(), view.frame().y() - view.bounds().y());
  if (const auto& layer = view.layer()) {
    renderLayer(*layer, view.bounds(), &view, t);
  } else {
    drawOwnContent(view, t);
    if (view.clipsToBounds()) p.setClipRect(qRect(view.bounds()), Qt::IntersectClip);
    drawSubviews(view, t);
  }
  p.restore();
}

int gRendering = 0;

struct RenderingScope {
  RenderingScope() { ++gRendering; }
  ~RenderingScope() { --gRendering; }
};

}  // namespace

bool isRendering() {
  return gRendering > 0;
}

QImage renderWindow(Window& window, double scale) {
  const Size size = window.frame().size;
  QImage image =
      makeCanvas(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)));
  renderWindowInto(window, scale, image, image.rect());
  return image;
}

void renderWindowInto(Window& window, double scale, QImage& image, const QRect& deviceClip) {
  RenderingScope rendering;
  const Size size = window.frame().size;
  QPainter painter(&image);
  painter.setRenderHints(kHints);
  painter.setClipRect(deviceClip);
  painter.scale(scale, scale);
  painter.translate(0, size.height);
  painter.scale(1, -1);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  const Color background = window.backgroundColor();
  painter.fillRect(QRectF(0, 0, size.width, size.height),
                   toQColor(window.isOpaque() ? background.withAlpha(1) : background));
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (const auto& content = window.contentView())
    drawView(*content, Target{&painter, &image, scale});
  painter.end();
}

}  // namespace kit
