#include "Platform/Kit/Internal/NativeSurface.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QWheelEvent>
#include <cmath>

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
  // The last rendering, kept so that a partial update draws only its own part again.
  QImage canvas_;

 protected:
  void paintEvent(QPaintEvent* event) override {
    const double scale = devicePixelRatio();
    const QSize device(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
    QRect dirty(QPoint(0, 0), device);
    if (canvas_.size() != device) {
      canvas_ = makeCanvas(device.width(), device.height());
    } else {
      const QRectF part = event->rect();
      dirty =
          QRectF(part.x() * scale, part.y() * scale, part.width() * scale, part.height() * scale)
              .toAlignedRect()
              .intersected(dirty);
    }
    renderWindowInto(owner_, scale, canvas_, dirty);
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRectF shown(dirty.x() / scale, dirty.y() / scale, dirty.width() / scale,
                       dirty.height() / scale);
    painter.drawImage(shown, canvas_, dirty);
  }

  Point location(const QPointF& p) const { return {p.x(), height() - p.y()}; }

  void deliver(Event e, const QPointF& global) {
    e.setScreenLocation(fromQtGlobal(global));
    Application::shared().sendEvent(e, &owner_);
  }
  void deliver(const Event& e) { Application::shared().sendEvent(e, &owner_); }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    deliver(Event::mouseDown(location(e->position()), clicks_, modifiers(e->modifiers())),
            e->globalPosition());
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    clicks_ = 2;
    mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    deliver(Event::mouseUp(location(e->position()), clicks_, modifiers(e->modifiers())),
            e->globalPosition());
    clicks_ = 1;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const Point p = location(e->position());
    deliver((e->buttons() & Qt::LeftButton) ? Event::mouseDragged(p, modifiers(e->modifiers()))
                                            : Event::mouseMoved(p, modifiers(e->modifiers())),
            e->globalPosition());
  }
  void wheelEvent(QWheelEvent* e) override {
    const Point p = location(e->position());
    if (!e->pixelDelta().isNull())
      deliver(Event::scrollWheel(p, e->pixelDelta().x(), e->pixelDelta().y(), true),
              e->globalPosition());
    else
      deliver(Event::scrollWheel(p, e->angleDelta().x() / 120.0, e->angleDelta().y() / 120.0),
              e->globalPosition());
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
  void moveEvent(QMoveEvent*) override { NativeSurface::geometryChanged(owner_, geometry()); }
  void resizeEvent(QResizeEvent*) override { NativeSurface::geometryChanged(owner_, geometry()); }
  void focusInEvent(QFocusEvent*) override {
    if (QGuiApplication::platformName() != "offscreen" && owner_.canBecomeKeyWindow())
      owner_.makeKeyWindow();
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    owner_.close();
  }
};

NativeSurface::NativeSurface(Window& owner) : host_(std::make_unique<Host>(owner)) {}
NativeSurface::~NativeSurface() = default;

void NativeSurface::setGeometry(const Rect& screenFrame) {
  const QRect g = toQtGlobal(screenFrame);
  if (host_->geometry() != g) host_->setGeometry(g);
}

void NativeSurface::setFrameless(bool frameless) {
  host_->setFlag(Qt::FramelessWindowHint, frameless);
}

void NativeSurface::setParent(NativeSurface* parent) {
  host_->setTransientParent(parent ? parent->host_.get() : nullptr);
  host_->setFlag(Qt::Tool, parent != nullptr);
}

void NativeSurface::setTransparentForInput(bool transparent) {
  host_->setFlag(Qt::WindowTransparentForInput, transparent);
}

void NativeSurface::setOpacity(double alpha) {
  host_->setOpacity(alpha);
}
void NativeSurface::setCursor(Cursor cursor) {
  host_->setCursor(QCursor(shape(cursor)));
}
void NativeSurface::show() {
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
void NativeSurface::update() {
  host_->update();
}
void NativeSurface::update(const Rect& r) {
  const double height = host_->height();
  host_->update(QRectF(r.x(), height - r.maxY(), r.width(), r.height()).toAlignedRect());
}

void NativeSurface::pointerLeft(Window& window) {
  window.exitAllTrackingAreas(Event::mouseMoved(window.mouseLocationOutsideOfEventStream()));
}

void NativeSurface::geometryChanged(Window& window, const QRect& g) {
  if (toQtGlobal(window.frame()) != g) window.applyFrame(fromQtGlobal(g), true);
}

}  // namespace kit
