#include "Platform/Kit/Internal/Renderer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Internal/Effects.h"
#include "Platform/Kit/Internal/QtBridge.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/View.h"
#include "Platform/Kit/Window.h"

namespace kit {

// The renderer records where each view was drawn, so that a change draws the old place again.
struct ViewRenderAccess {
  static void drawn(View& view) {
    view.drawnExtent_ = view.convertRectToView(view.displayExtent(), nullptr);
  }
};

namespace {

// Where drawing goes: a painter, the image it paints on, and the device pixels per point; the
// report gathers what the rendering did.
struct Target {
  QPainter* painter;
  QImage* image;
  double scale;
  RenderReport* report;
};

// The blurred backdrop of a layer, kept while what lies behind the layer stays the same.
struct Backdrop {
  QRect device;  // in the canvas, device pixels
  double sigma = 0;
  QImage raw;  // the pixels behind the layer when they were blurred
  QImage blurred;
};

std::unordered_map<const Layer*, Backdrop>& backdrops() {
  static auto* cache = new std::unordered_map<const Layer*, Backdrop>;
  return *cache;
}

// Whether image holds the same pixels inside part as raw (raw covers device of image).
bool samePixels(const QImage& image, const QImage& raw, const QRect& device, const QRect& part) {
  const int bytes = part.width() * 4;
  for (int y = part.top(); y <= part.bottom(); ++y) {
    const uchar* a = image.constScanLine(y) + part.left() * 4;
    const uchar* b = raw.constScanLine(y - device.top()) + (part.left() - device.left()) * 4;
    if (std::memcmp(a, b, std::size_t(bytes)) != 0) return false;
  }
  return true;
}

void copyPixels(const QImage& image, QImage& raw, const QRect& device, const QRect& part) {
  const int bytes = part.width() * 4;
  for (int y = part.top(); y <= part.bottom(); ++y)
    std::memcpy(raw.scanLine(y - device.top()) + (part.left() - device.left()) * 4,
                image.constScanLine(y) + part.left() * 4, std::size_t(bytes));
}

// The part of the device the painter may still change, in device pixels.
QRect deviceClip(const QPainter& p, const QImage& image) {
  if (!p.hasClipping()) return image.rect();
  return p.transform().mapRect(p.clipBoundingRect()).toAlignedRect().intersected(image.rect());
}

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
  if (view && !view->clipsToBounds() && !layer.masksToBounds())
    for (auto& s : view->subviews())
      if (!s->isHidden()) r = r.unionWith(s->convertRectToView(s->displayExtent(), view));
  const bool shadow = layer.shadowOpacity() > 0;
  if (shadow && layer.shadowPath()) r = r.unionWith(layer.shadowPath()->bounds());
  const double margin = shadow ? std::max<double>(layer.shadowRadius() * 1.5, 0) +
                                     std::max(std::abs(layer.shadowOffset().width),
                                              std::abs(layer.shadowOffset().height)) +
                                     2
                               : 2;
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

// Lays the blur of what is drawn behind the layer inside its rounded bounds. The blur is kept:
// as long as the pixels behind stay the same it is not computed again; when some of them change,
// the kept copy takes them over, the blur is computed again, and the part of the window that
// the new blur reaches beyond this paint's clip is asked to be drawn again.
void blurBehind(Layer& layer, const Rect& bounds, const Target& t) {
  QPainter& p = *t.painter;
  const QRect device =
      p.transform().mapRect(qRect(bounds)).toAlignedRect().intersected(t.image->rect());
  const QRect clip = deviceClip(p, *t.image).intersected(device);
  if (device.isEmpty() || clip.isEmpty()) return;
  const double sigma = layer.backgroundBlurRadius() * t.scale;
  Backdrop& cache = backdrops()[&layer];
  const bool kept = cache.device == device && cache.sigma == sigma && !cache.blurred.isNull();
  if (!kept || !samePixels(*t.image, cache.raw, device, clip)) {
    if (!kept) {
      cache.device = device;
      cache.sigma = sigma;
      cache.raw = t.image->copy(device);
      if (clip != device) t.report->again = t.report->again.united(device);
    } else {
      copyPixels(*t.image, cache.raw, device, clip);
      const int reach = int(std::ceil(3 * sigma)) + 1;
      const QRect spread = clip.adjusted(-reach, -reach, reach, reach).intersected(device);
      if (spread != clip) t.report->again = t.report->again.united(spread);
    }
    cache.blurred = cache.raw;
    blurImage(cache.blurred, sigma, cache.blurred.rect());
    ++t.report->backdropBlurs;
  }
  p.save();
  if (layer.cornerRadius() > 0)
    p.setClipPath(roundedPath(bounds, layer.cornerRadius()), Qt::IntersectClip);
  p.resetTransform();
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // Only the part this paint changes.
  p.drawImage(clip.topLeft(), cache.blurred, clip.translated(-device.topLeft()));
  p.restore();
}

void renderLayer(Layer& layer, const Rect& bounds, View* view, const Target& t) {
  if (layer.isHidden() || layer.opacity() <= 0) return;
  if (layer.backgroundBlurRadius() > 0) blurBehind(layer, bounds, t);
  const bool shadow =
      layer.shadowOpacity() > 0 && layer.shadowColor() && layer.shadowColor()->alpha > 0;
  const QColor shadowColor = shadow ? toQColor(layer.shadowColor()->withAlpha(
                                          layer.shadowColor()->alpha * layer.shadowOpacity()))
                                    : QColor();
  const double sigma = layer.shadowRadius() / 2 * t.scale;
  const double dx = layer.shadowOffset().width * t.scale;
  const double dy = -layer.shadowOffset().height * t.scale;
  const QRect reach = extent(layer, bounds, view, t);
  if (reach.isEmpty() || !reach.intersects(deviceClip(*t.painter, *t.image))) return;
  // A shadow path gives the shadow its shape: no need to compose the layer apart for it.
  if (shadow && layer.shadowPath()) {
    QImage shape = makeCanvas(reach.width(), reach.height());
    {
      QPainter sp(&shape);
      sp.setRenderHints(kHints);
      sp.setTransform(t.painter->transform() * QTransform::fromTranslate(-reach.x(), -reach.y()));
      sp.fillPath(qtPath(*layer.shadowPath()), Qt::black);
    }
    t.report->offscreenPixels += std::uint64_t(reach.width()) * std::uint64_t(reach.height());
    paintShadow(*t.painter, shape, reach.topLeft(), shadowColor, sigma, dx, dy, shape.rect());
    if (layer.opacity() >= 1) {
      paintLayer(layer, bounds, view, t);
      return;
    }
  } else if (!shadow && layer.opacity() >= 1) {
    paintLayer(layer, bounds, view, t);
    return;
  }
  // Opacity and shadow apply to the composed layer: compose it apart, in an image only as large
  // as the layer and its shadow's reach, then lay it down.
  QImage canvas = makeCanvas(reach.width(), reach.height());
  t.report->offscreenPixels += std::uint64_t(reach.width()) * std::uint64_t(reach.height());
  {
    QPainter cp(&canvas);
    cp.setRenderHints(kHints);
    cp.setTransform(t.painter->transform() * QTransform::fromTranslate(-reach.x(), -reach.y()));
    paintLayer(layer, bounds, view, Target{&cp, &canvas, t.scale, t.report});
  }
  if (shadow && !layer.shadowPath())
    paintShadow(*t.painter, canvas, reach.topLeft(), shadowColor, sigma, dx, dy, canvas.rect());
  t.painter->save();
  t.painter->resetTransform();
  t.painter->setOpacity(t.painter->opacity() * layer.opacity());
  t.painter->drawImage(reach.topLeft(), canvas);
  t.painter->restore();
}

// A view without subviews or a layer draws only inside its bounds, so one that lies outside
// the part of the window being drawn again can be left out.
bool outsideClip(const View& view, const QPainter& painter) {
  if (!view.subviews().empty() || view.layer() || !painter.hasClipping()) return false;
  return !qRect(view.frame()).intersects(painter.clipBoundingRect());
}

void drawView(View& view, const Target& t) {
  if (view.isHidden()) return;
  ViewRenderAccess::drawn(view);
  if (outsideClip(view, *t.painter)) return;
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

// Child windows that lie inside this one are drawn into it, above its content, in their order.
void drawChildWindows(Window& window, const Target& t) {
  for (auto& child : std::vector<std::shared_ptr<Window>>(window.childWindows())) {
    if (!child->isCompositedIntoParent() || !child->isVisible()) continue;
    QPainter& p = *t.painter;
    p.save();
    const Point at = child->frame().origin - window.frame().origin;
    const Size size = child->frame().size;
    p.translate(at.x, at.y);
    p.setClipRect(QRectF(0, 0, size.width, size.height), Qt::IntersectClip);
    p.setOpacity(p.opacity() * child->alphaValue());
    const Color background = child->backgroundColor();
    p.fillRect(QRectF(0, 0, size.width, size.height),
               toQColor(child->isOpaque() ? background.withAlpha(1) : background));
    if (const auto& content = child->contentView()) drawView(*content, t);
    drawChildWindows(*child, t);
    p.restore();
  }
}

QImage renderWindow(Window& window, double scale) {
  const Size size = window.frame().size;
  QImage image =
      makeCanvas(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)));
  renderWindowInto(window, scale, image, image.rect());
  return image;
}

RenderReport renderWindowInto(Window& window, double scale, QImage& image,
                              const QRect& deviceClip) {
  RenderingScope rendering;
  RenderReport report;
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
  const Target target{&painter, &image, scale, &report};
  if (const auto& content = window.contentView()) drawView(*content, target);
  drawChildWindows(window, target);
  painter.end();
  return report;
}

void forgetLayer(const Layer* layer) {
  backdrops().erase(layer);
}

}  // namespace kit
