#include "Platform/Kit/Internal/NativeSurface.h"

#include <xcb/xcb.h>

#include <QBitmap>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Platform/Kit/Application.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/Internal/KeyMap.h"
#include "Platform/Kit/Internal/QtBridge.h"
#include "Platform/Kit/Internal/Renderer.h"
#include "Platform/Kit/Window.h"

namespace kit {

namespace {

std::uint64_t modifiers(Qt::KeyboardModifiers m) {
  std::uint64_t f = 0;
  if (m & Qt::ShiftModifier) f |= ModifierFlag::shift;
  if (m & Qt::ControlModifier) f |= ModifierFlag::command;
  if (m & Qt::MetaModifier) f |= ModifierFlag::control;
  if (m & Qt::AltModifier) f |= ModifierFlag::option;
  return f;
}

Qt::CursorShape shape(Cursor c) {
  switch (c) {
    case Cursor::pointingHand:
      return Qt::PointingHandCursor;
    case Cursor::iBeam:
      return Qt::IBeamCursor;
    case Cursor::openHand:
      return Qt::OpenHandCursor;
    case Cursor::closedHand:
      return Qt::ClosedHandCursor;
    case Cursor::crosshair:
      return Qt::CrossCursor;
    case Cursor::arrow:
      break;
  }
  return Qt::ArrowCursor;
}

}  // namespace

bool desktopComposites() {
  static const bool composites = [] {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return QGuiApplication::platformName() != "offscreen";
    const char* name = "_NET_WM_CM_S0";
    auto* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    if (!atom) return false;
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool found = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return found;
  }();
  return composites;
}

class NativeSurface::Host : public QRasterWindow {
 public:
  explicit Host(kit::Window& owner) : owner_(owner) {
    QSurfaceFormat format;
    format.setAlphaBufferSize(8);
    setFormat(format);
    QObject::connect(this, &QWindow::windowStateChanged, [this](Qt::WindowState state) {
      if (state == Qt::WindowMinimized && !owner_.isMiniaturized()) owner_.miniaturize();
      if (state != Qt::WindowMinimized && owner_.isMiniaturized()) owner_.deminiaturize();
    });
  }

  kit::Window& owner_;
  int clicks_ = 1;
  // Kit's rendering of the window (and of the child windows drawn into it), kept so that a
  // partial repaint draws only its own part again.
  QImage canvas_;
  // What a shaped child window shows on a desktop without compositing: the canvas laid over
  // what lay behind the window when it was shown (and over its parent's current pixels).
  QImage shown_;
  QImage backdrop_;
  QRegion shape_;
  std::weak_ptr<Responder> grab_;  // the window that took the last press, until the release

  QSize deviceSize() const {
    const double scale = devicePixelRatio();
    return QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
  }

  // Draws the window inside a rectangle of device pixels (all of it when the size changed);
  // answers the part drawn.
  QRect render(QRect dirty, RenderReport& report) {
    const QSize device = deviceSize();
    if (device.isEmpty()) return QRect();
    if (canvas_.size() != device) {
      canvas_ = makeCanvas(device.width(), device.height());
      dirty = canvas_.rect();
    }
    dirty = dirty.intersected(canvas_.rect());
    if (dirty.isEmpty()) return dirty;
    report = renderWindowInto(owner_, devicePixelRatio(), canvas_, dirty);
    if (isShapedChild()) {
      updateShape();
      if (!desktopComposites()) composeOverBackdrop(dirty);
    }
    return dirty;
  }

  bool isShapedChild() const { return owner_.parentWindow() && !owner_.isCompositedIntoParent(); }

  // The shape holds every pixel the window draws (also faintly, as a shadow does).
  void updateShape() {
    const double scale = devicePixelRatio();
    const int w = width(), h = height();
    QImage bits(w, h, QImage::Format_MonoLSB);
    bits.setColor(0, qRgb(255, 255, 255));
    bits.setColor(1, qRgb(0, 0, 0));
    bits.fill(0);
    for (int y = 0; y < h; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(
          canvas_.constScanLine(std::min(int(y * scale), canvas_.height() - 1)));
      for (int x = 0; x < w; ++x)
        if (qAlpha(line[std::min(int(x * scale), canvas_.width() - 1)]) > 2) bits.setPixel(x, y, 1);
    }
    const QRegion shape(QBitmap::fromImage(bits));
    if (shape != shape_) {
      shape_ = shape;
      setMask(shape_.isEmpty() ? QRegion(0, 0, 1, 1) : shape_);
    }
  }

  void takeBackdrop() {
    backdrop_ = QImage();
    if (!isShapedChild() || desktopComposites()) return;
    if (QScreen* s = screen()) {
      const QRect g = geometry();
      backdrop_ = s->grabWindow(0, g.x(), g.y(), g.width(), g.height())
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
  }

  void composeOverBackdrop(const QRect& dirty) {
    if (shown_.size() != canvas_.size()) {
      shown_ = makeCanvas(canvas_.width(), canvas_.height());
      shown_.fill(Qt::white);
    }
    QPainter p(&shown_);
    p.setClipRect(dirty);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (!backdrop_.isNull()) p.drawImage(shown_.rect(), backdrop_);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Where the parent lies beneath, its pixels as they are now.
    if (kit::Window* below_ = owner_.parentWindow()) {
      const QImage& below = below_->native_->host_->canvas_;
      if (!below.isNull()) {
        const double scale = devicePixelRatio();
        const QPoint offset =
            (below_->native_->host_->geometry().topLeft() - geometry().topLeft()) * scale;
        p.drawImage(offset, below);
      }
    }
    p.drawImage(QPoint(0, 0), canvas_);
  }

  const QImage& visibleImage() const {
    return isShapedChild() && !shown_.isNull() && !desktopComposites() ? shown_ : canvas_;
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const double scale = devicePixelRatio();
    if (canvas_.size() != deviceSize()) {
      RenderReport report;
      NativeSurface::recordPaint(owner_, owner_.frame().size, render(QRect(), report), report);
    }
    const QRect part = QRectF(event->rect().x() * scale, event->rect().y() * scale,
                              event->rect().width() * scale, event->rect().height() * scale)
                           .toAlignedRect()
                           .intersected(canvas_.rect());
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRectF shown(part.x() / scale, part.y() / scale, part.width() / scale,
                       part.height() / scale);
    painter.drawImage(shown, visibleImage(), part);
  }

  Point location(const QPointF& p) const { return {p.x(), height() - p.y()}; }

  // Mouse events go to the window drawn at that spot of the surface (a child window drawn
  // into this one, or this one); drags and the release follow the window that took the press.
  void deliverMouse(const QPointF& position, const QPointF& global, bool press, bool held,
                    const std::function<Event(Point)>& make) {
    const Point at = location(position);
    kit::Window* target = nullptr;
    if (!press && held) target = dynamic_cast<kit::Window*>(grab_.lock().get());
    if (!target) target = owner_.windowForMouseAt(at);
    if (press) grab_ = target ? target->weak_from_this() : std::weak_ptr<Responder>();
    if (!target) return;
    Event e = make(at - target->offsetInDisplayWindow());
    e.setScreenLocation(fromQtGlobal(global));
    Application::shared().sendEvent(e, target);
  }
  void deliver(const Event& e) { Application::shared().sendEvent(e, &owner_); }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    const auto m = modifiers(e->modifiers());
    const int clicks = clicks_;
    deliverMouse(e->position(), e->globalPosition(), true, true,
                 [&](Point p) { return Event::mouseDown(p, clicks, m); });
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    clicks_ = 2;
    mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    const auto m = modifiers(e->modifiers());
    const int clicks = clicks_;
    deliverMouse(e->position(), e->globalPosition(), false, true,
                 [&](Point p) { return Event::mouseUp(p, clicks, m); });
    grab_.reset();
    clicks_ = 1;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const auto m = modifiers(e->modifiers());
    const bool held = e->buttons() & Qt::LeftButton;
    deliverMouse(e->position(), e->globalPosition(), false, held, [&](Point p) {
      return held ? Event::mouseDragged(p, m) : Event::mouseMoved(p, m);
    });
  }
  void wheelEvent(QWheelEvent* e) override {
    const QPoint pixels = e->pixelDelta(), angle = e->angleDelta();
    deliverMouse(e->position(), e->globalPosition(), false, false, [&](Point p) {
      if (!pixels.isNull()) return Event::scrollWheel(p, pixels.x(), pixels.y(), true);
      return Event::scrollWheel(p, angle.x() / 120.0, angle.y() / 120.0);
    });
  }
  void keyPressEvent(QKeyEvent* e) override {
    deliver(Event::keyDown(keyCodeForQtKey(e->key()), modifiers(e->modifiers()),
                           fromQString(e->text()), e->isAutoRepeat()));
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (e->isAutoRepeat()) return;
    deliver(
        Event::keyUp(keyCodeForQtKey(e->key()), modifiers(e->modifiers()), fromQString(e->text())));
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Leave) NativeSurface::pointerLeft(owner_);
    return QRasterWindow::event(e);
  }
  void showEvent(QShowEvent* e) override {
    takeBackdrop();
    QRasterWindow::showEvent(e);
  }
  void moveEvent(QMoveEvent*) override { NativeSurface::geometryChanged(owner_, geometry()); }
  void resizeEvent(QResizeEvent*) override { NativeSurface::geometryChanged(owner_, geometry()); }
  void focusInEvent(QFocusEvent*) override {
    if (QGuiApplication::platformName() == "offscreen" || !owner_.canBecomeKeyWindow()) return;
    // A child window drawn into this surface keeps the key status it has.
    if (kit::Window* key = Application::shared().keyWindow();
        key && &key->displayWindow() == &owner_)
      return;
    owner_.makeKeyWindow();
  }
  // The window manager asks to close (WM_DELETE_WINDOW): a user's request, which the window
  // may answer by asking first. Kit closes the native window itself when it agrees.
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    owner_.performClose();
  }
};

NativeSurface::NativeSurface(Window& owner) : host_(std::make_unique<Host>(owner)) {}
NativeSurface::~NativeSurface() = default;

void NativeSurface::setGeometry(const Rect& screenFrame) {
  const QRect g = toQtGlobal(screenFrame);
  if (host_->geometry() != g) host_->setGeometry(g);
}

void NativeSurface::setTitle(const std::string& title) {
  host_->setTitle(toQString(title));
}

QWindow* NativeSurface::toolkitWindow(const Window& window) {
  return window.native_ ? window.native_->host_.get() : nullptr;
}

Window* NativeSurface::kitWindow(const QObject* object) {
  auto* host = dynamic_cast<const Host*>(object);
  return host ? &host->owner_ : nullptr;
}

void NativeSurface::setFrameless(bool frameless) {
  host_->setFlag(Qt::FramelessWindowHint, frameless);
}

void NativeSurface::setParent(NativeSurface* parent) {
  if (!parent && !host_->shape_.isEmpty()) {  // a window of its own again: no shape
    host_->shape_ = QRegion();
    host_->setMask(QRegion());
  }
  host_->setTransientParent(parent ? parent->host_.get() : nullptr);
  host_->setFlag(Qt::Tool, parent != nullptr);
}

void NativeSurface::setOpacity(double alpha) {
  host_->setOpacity(alpha);
}
void NativeSurface::setCursor(Cursor cursor) {
  host_->setCursor(QCursor(shape(cursor)));
}
void NativeSurface::show() {
  if (!host_->isVisible()) host_->takeBackdrop();
  host_->showNormal();
}
void NativeSurface::hide() {
  host_->hide();
}
void NativeSurface::raise() {
  // The offscreen platform has no stacking of its own; Kit's order is the only one there.
  if (QGuiApplication::platformName() != "offscreen") host_->raise();
}
void NativeSurface::requestActivate() {
  if (host_->isVisible()) host_->requestActivate();
}
void NativeSurface::showMinimized() {
  host_->showMinimized();
}
void NativeSurface::showNormal() {
  host_->showNormal();
}
void NativeSurface::setTransparentForInput(bool transparent) {
  host_->setFlag(Qt::WindowTransparentForInput, transparent);
  // A window manager would put a window of its own around a managed one, which takes the
  // pointer (and may take the focus) where this window lets it through: such a window is left
  // unmanaged.
  host_->setFlag(Qt::X11BypassWindowManagerHint, transparent);
}

void NativeSurface::setStaysOnTop(bool onTop) {
  host_->setFlag(Qt::WindowStaysOnTopHint, onTop);
}

void NativeSurface::scheduleDisplay() {
  // The surface lives exactly as long as its window, so the call is dropped with the window.
  Window* owner = &host_->owner_;
  QTimer::singleShot(0, host_.get(), [owner] { owner->displayIfNeeded(); });
}

void NativeSurface::display(const Rect& r) {
  const double scale = host_->devicePixelRatio();
  const double height = host_->height();
  const QRectF logical(r.x(), height - r.maxY(), r.width(), r.height());
  const QRect device = QRectF(logical.x() * scale, logical.y() * scale, logical.width() * scale,
                              logical.height() * scale)
                           .toAlignedRect();
  RenderReport report;
  const QRect drawn = host_->render(device, report);
  if (drawn.isEmpty()) return;
  recordPaint(host_->owner_, host_->owner_.frame().size, drawn, report);
  if (!report.again.isEmpty()) {
    const QRect g = report.again;
    host_->owner_.setNeedsDisplayInRect(Rect(g.x() / scale, height - (g.y() + g.height()) / scale,
                                             g.width() / scale, g.height() / scale)
                                            .integral());
  }
  const QRect shown =
      QRectF(drawn.x() / scale, drawn.y() / scale, drawn.width() / scale, drawn.height() / scale)
          .toAlignedRect();
  host_->update(shown);
  // Shaped children that show this window's pixels beneath their own follow them.
  if (!desktopComposites()) {
    Window& owner = host_->owner_;
    for (auto& child : owner.childWindows()) {
      if (child->isCompositedIntoParent() || !child->isVisible()) continue;
      const Rect inOwner(child->frame().origin - owner.frame().origin, child->frame().size);
      const Rect common = inOwner.intersection(r);
      if (!common.isEmpty())
        child->setNeedsDisplayInRect(common.offsetBy(-inOwner.x(), -inOwner.y()));
    }
  }
}

void NativeSurface::recordPaint(Window& window, Size size, const QRect& device,
                                const RenderReport& report) {
  if (device.isEmpty()) return;
  const double scale = window.native_->host_->devicePixelRatio();
  const Rect painted(device.x() / scale, size.height - (device.y() + device.height()) / scale,
                     device.width() / scale, device.height() / scale);
  auto& s = window.statistics_;
  ++s.paintCount;
  s.lastPaintedRect = painted;
  s.lastPaintedArea = painted.width() * painted.height();
  s.lastOffscreenPixels = report.offscreenPixels;
  s.backdropBlurCount += report.backdropBlurs;
}

void NativeSurface::pointerLeft(Window& window) {
  Window* inside = Window::pointerWindow_;
  if (!inside || &inside->displayWindow() != &window) inside = &window;
  inside->exitAllTrackingAreas(Event::mouseMoved(inside->mouseLocationOutsideOfEventStream()));
}

void NativeSurface::geometryChanged(Window& window, const QRect& g) {
  if (toQtGlobal(window.frame()) != g) window.applyFrame(fromQtGlobal(g), true);
}

}  // namespace kit
