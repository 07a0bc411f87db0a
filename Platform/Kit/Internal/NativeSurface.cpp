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
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "Platform/Kit/Application.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/Internal/KeyMap.h"
#include "Platform/Kit/Internal/QtBridge.h"
#include "Platform/Kit/Internal/Renderer.h"
#include "Platform/Kit/Window.h"

namespace kit {

namespace {

// Control becomes command and Meta becomes control, so shortcuts written for command answer to the
// Ctrl key.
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
    // The arrow leaves the switch for the shared return; without a default label, compilers can
    // warn when a new cursor lacks a case.
    case Cursor::arrow:
      break;
  }
  return Qt::ArrowCursor;
}

// --- X11: the server's time and activation through the window manager ---

xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// The 32-bit values of a window's property (empty when it is not set).
std::vector<std::uint32_t> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                      xcb_atom_t type) {
  std::vector<std::uint32_t> values;
  auto* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr);
  if (reply && reply->format == 32) {
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

// Whether a window manager runs on the screen of root and takes activation requests: its check
// window names itself (so it is not a leftover of one that ended) and it lists
// _NET_ACTIVE_WINDOW among what it supports.
bool windowManagerActivates(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
  const auto onRoot = property32(c, root, check, XCB_ATOM_WINDOW);
  if (onRoot.empty() || property32(c, onRoot.front(), check, XCB_ATOM_WINDOW) != onRoot)
    return false;
  const auto supported = property32(c, root, internAtom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
  const xcb_atom_t active = internAtom(c, "_NET_ACTIVE_WINDOW");
  return std::find(supported.begin(), supported.end(), active) != supported.end();
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
  auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  const xcb_window_t root = geometry ? geometry->root : xcb_window_t(XCB_WINDOW_NONE);
  std::free(geometry);
  return root;
}

// The X server's current time, read as an ICCCM client reads it: a zero-length append to a
// property of a window of its own, whose PropertyNotify carries the time. The connection is a
// second one of its own, since the toolkit's reader takes every event of the toolkit's.
class ServerClock {
 public:
  static xcb_timestamp_t now() {
    static ServerClock clock;
    return clock.read();
  }

 private:
  ServerClock() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    atom_ = internAtom(c_, "_CORVANE_KIT_SERVER_TIME");
  }
  ~ServerClock() { xcb_disconnect(c_); }

  xcb_timestamp_t read() {
    if (xcb_connection_has_error(c_)) return XCB_CURRENT_TIME;
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, atom_, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c_);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c_)) {
      const bool notify = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
      const xcb_timestamp_t time =
          notify ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
      std::free(event);
      if (notify) return time;
    }
    return XCB_CURRENT_TIME;  // the connection broke
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_atom_t atom_ = XCB_ATOM_NONE;
};

// Gives a mapped window the keyboard focus. Where a window manager manages it, the manager is
// asked as a pager asks (_NET_ACTIVE_WINDOW with source 2 and the server's current time): it
// then restores, raises and focuses the window even when an older request of ours (to iconify
// it) reaches it just before, and no focus-stealing rule or stale time of ours sets the request
// aside. Elsewhere the server sets the focus itself, at its current time, so that a focus change
// made by another client since our last event cannot make it ignore the request.
void activateX11Window(xcb_window_t window, bool managed, xcb_window_t current) {
  xcb_connection_t* c = x11Connection();
  if (!c) return;
  const xcb_timestamp_t time = ServerClock::now();
  const xcb_window_t root = rootOf(c, window);
  if (root == XCB_WINDOW_NONE) return;
  if (managed && windowManagerActivates(c, root)) {
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = internAtom(c, "_NET_ACTIVE_WINDOW");
    request.data.data32[0] = 2;  // from a pager: what the user asked for
    request.data.data32[1] = time;
    request.data.data32[2] = current;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
  } else {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, time);
  }
  xcb_flush(c);
}

// Whether a window manager manages the screens (owns the selection of the first one).
bool windowManagerRuns() {
  xcb_connection_t* c = x11Connection();
  if (!c) return false;
  auto* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, internAtom(c, "WM_S0")), nullptr);
  const bool runs = owner && owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return runs;
}

}  // namespace

// The answer is found on the first call and kept for the life of the process, so a compositor that
// starts or stops later goes unnoticed. The application must exist by then, or X is not asked at
// all.
bool desktopComposites() {
  static const bool composites = [] {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    // Without an X11 connection, every platform but offscreen counts as compositing.
    if (!c) return QGuiApplication::platformName() != "offscreen";
    // By X convention a compositing manager owns the selection of this name for screen 0, so an
    // owner means one is running.
    const char* name = "_NET_WM_CM_S0";
    auto* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    if (!atom) return false;
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool found = owner && owner->owner != XCB_NONE;
    // xcb hands its replies to the caller, who frees them; owner may be null here, which free
    // accepts.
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
      if (asking_ || isLateAnswer(state == Qt::WindowMinimized)) return;
      if (state == Qt::WindowMinimized && !owner_.isMiniaturized()) owner_.miniaturize();
      if (state != Qt::WindowMinimized && owner_.isMiniaturized()) owner_.deminiaturize();
    });
  }

  // Asks for a state: miniaturised or not. A window manager carries such a request out later
  // and then reports the state it gave the window; until that report the request is pending.
  void ask(bool miniaturized) {
    const bool changes = isVisible() && (windowState() == Qt::WindowMinimized) != miniaturized;
    if (changes && QGuiApplication::platformName() == "xcb" && windowManagerRuns())
      pending_[miniaturized] = true;
    asking_ = true;  // the toolkit echoes the state it was asked for at once
    if (miniaturized)
      showMinimized();
    else
      showNormal();
    asking_ = false;
  }

  // A report of the window manager that answers a pending request of ours which Kit has
  // reversed since (it iconified the window as asked, after the application had asked for it
  // back): Kit's state stays and is asked for again, since the manager may have seen the newer
  // request first. A report that no pending request explains is the user's (or the manager's)
  // own change, which Kit follows.
  bool isLateAnswer(bool miniaturized) {
    if (!pending_[miniaturized]) return false;
    pending_[miniaturized] = false;
    if (owner_.isMiniaturized() != miniaturized) ask(owner_.isMiniaturized());
    return true;
  }

  // Gives the window the keyboard focus once it is mapped (at once when it is).
  void activate() {
    if (QGuiApplication::platformName() != "xcb") {
      requestActivate();
      return;
    }
    if (!isExposed()) {
      activateWhenExposed_ = true;
      return;
    }
    activateWhenExposed_ = false;
    QWindow* focus = QGuiApplication::focusWindow();
    xcb_window_t current = XCB_WINDOW_NONE;  // the window of ours that has the focus now
    if (focus && focus != this) current = xcb_window_t(focus->winId());
    activateX11Window(xcb_window_t(winId()), !(flags() & Qt::X11BypassWindowManagerHint), current);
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
  bool activateWhenExposed_ = false;
  bool asking_ = false;
  bool pending_[2] = {false, false};  // a request to restore, to miniaturise, not yet answered

  // Rounds up so that a fraction of a pixel at the edge still has room: 101 points at scale 1.5
  // are 151.5, hence 152 pixels.
  QSize deviceSize() const {
    const double scale = devicePixelRatio();
    return QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
  }

  // Draws the window inside a rectangle of device pixels (all of it when the size changed);
  // answers the part drawn.
  QRect render(QRect dirty, RenderReport& report) {
    const QSize device = deviceSize();
    if (device.isEmpty()) return QRect();
    // A new canvas starts transparent, so the whole of it must be drawn whatever part was asked
    // for.
    if (canvas_.size() != device) {
      canvas_ = makeCanvas(device.width(), device.height());
      dirty = canvas_.rect();
    }
    dirty = dirty.intersected(canvas_.rect());
    if (dirty.isEmpty()) return dirty;
    report = renderWindowInto(owner_, devicePixelRatio(), canvas_, dirty);
    // Mask and composed picture are both read from canvas_, so they follow the rendering.
    if (isShapedChild()) {
      updateShape();
      if (!desktopComposites()) composeOverBackdrop(dirty);
    }
    return dirty;
  }

  bool isShapedChild() const { return owner_.parentWindow() && !owner_.isCompositedIntoParent(); }

  // The shape holds every pixel the window draws (also faintly, as a shadow does).
  void updateShape() {
    // The mask is in logical pixels and the canvas in device pixels, so each bit samples one
    // canvas pixel: at scale 2, column 10 reads column 20. Alpha of 2 or less, out of 255, counts
    // as empty.
    const double scale = devicePixelRatio();
    const int w = width(), h = height();
    QImage bits(w, h, QImage::Format_MonoLSB);
    bits.setColor(0, qRgb(255, 255, 255));
    // QBitmap takes black as set, so the bits of value 1 form the region.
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
      // An empty region would remove the mask and expose the whole window, so a window that draws
      // nothing keeps a mask of one pixel.
      setMask(shape_.isEmpty() ? QRegion(0, 0, 1, 1) : shape_);
    }
  }

  // Must run before the window appears, since the grab copies the screen and would otherwise
  // contain the window itself.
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

  // Builds shown_ from the bottom up inside dirty: the backdrop, the parent's canvas, then this
  // window's own. All work is in device pixels.
  void composeOverBackdrop(const QRect& dirty) {
    if (shown_.size() != canvas_.size()) {
      shown_ = makeCanvas(canvas_.width(), canvas_.height());
      shown_.fill(Qt::white);
    }
    QPainter p(&shown_);
    p.setClipRect(dirty);
    // Source mode replaces the pixels of the previous round; blending onto them would make
    // translucent parts denser with each repaint.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (!backdrop_.isNull()) p.drawImage(shown_.rect(), backdrop_);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Where the parent lies beneath, its pixels as they are now.
    if (kit::Window* below_ = owner_.parentWindow()) {
      const QImage& below = below_->native_->host_->canvas_;
      if (!below.isNull()) {
        const double scale = devicePixelRatio();
        // The parent's corner seen from this window, in device pixels: a parent at (100, 100) and
        // a child at (130, 140) at scale 2 give (-60, -80).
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
    {
      QPainter painter(this);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      const QRectF shown(part.x() / scale, part.y() / scale, part.width() / scale,
                         part.height() / scale);
      painter.drawImage(shown, visibleImage(), part);
    }
    // The toolkit hands the picture to the display when this pass returns; what waits for the
    // first frame runs from the main queue after that.
    if (!owner_.firstFrameDrawn_) owner_.firstFrameDrawn();
  }

  // Flips y: in a window 200 high, 30 from the top becomes 170 from the bottom.
  Point location(const QPointF& p) const { return {p.x(), height() - p.y()}; }

  // Mouse events go to the window drawn at that spot of the surface (a child window drawn
  // into this one, or this one); drags and the release follow the window that took the press.
  void deliverMouse(const QPointF& position, const QPointF& global, bool press, bool held,
                    const std::function<Event(Point)>& make) {
    const Point at = location(position);
    kit::Window* target = nullptr;
    // The grab is weak, so if the pressed window is gone the event falls back to the window at
    // that spot.
    if (!press && held) target = dynamic_cast<kit::Window*>(grab_.lock().get());
    if (!target) target = owner_.windowForMouseAt(at);
    // A press that hits no window clears the grab, so no earlier window receives the drag that
    // follows.
    if (press) grab_ = target ? target->weak_from_this() : std::weak_ptr<Responder>();
    if (!target) return;
    // The event is made only now because its location is in the target's own coordinates, which
    // depend on the target chosen.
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
  void exposeEvent(QExposeEvent* e) override {
    QRasterWindow::exposeEvent(e);
    if (activateWhenExposed_ && isExposed()) activate();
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
// Defined here because destroying host_ needs the complete Host type, which the header only
// declares.
NativeSurface::~NativeSurface() = default;

// Skips a geometry the host already has, which also ends the exchange with geometryChanged.
void NativeSurface::setGeometry(const Rect& screenFrame) {
  const QRect g = toQtGlobal(screenFrame);
  if (host_->geometry() != g) host_->setGeometry(g);
}

void NativeSurface::setTitle(const std::string& title) {
  host_->setTitle(toQString(title));
}

// Null while the Kit window has no surface. The pointer stays owned by the surface.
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
  // A transient parent, not a Qt parent: the child remains a top-level window with screen
  // coordinates.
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
  host_->ask(false);
}
void NativeSurface::hide() {
  host_->activateWhenExposed_ = false;
  // A withdrawn window starts afresh when it is shown again.
  host_->pending_[0] = host_->pending_[1] = false;
  host_->hide();
}
void NativeSurface::raise() {
  // The offscreen platform has no stacking of its own; Kit's order is the only one there.
  if (QGuiApplication::platformName() != "offscreen") host_->raise();
}
void NativeSurface::requestActivate() {
  if (host_->isVisible()) host_->activate();
}
void NativeSurface::showMinimized() {
  host_->ask(true);
}
void NativeSurface::showNormal() {
  host_->ask(false);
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

// Calls are not merged here; each posts its own zero timer.
void NativeSurface::scheduleDisplay() {
  // The surface lives exactly as long as its window, so the call is dropped with the window.
  Window* owner = &host_->owner_;
  QTimer::singleShot(0, host_.get(), [owner] { owner->displayIfNeeded(); });
}

// Flips the rectangle to top-down, scales it and rounds outward. In a window 200 high, y 20 and
// height 30 start 150 from the top, which at scale 2 is pixels 300 to 360.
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
  // A renewed backdrop blur may reach beyond the part just drawn; that area is marked for a later
  // pass, converted back to bottom-up points.
  if (!report.again.isEmpty()) {
    const QRect g = report.again;
    host_->owner_.setNeedsDisplayInRect(Rect(g.x() / scale, height - (g.y() + g.height()) / scale,
                                             g.width() / scale, g.height() / scale)
                                            .integral());
  }
  const QRect shown =
      QRectF(drawn.x() / scale, drawn.y() / scale, drawn.width() / scale, drawn.height() / scale)
          .toAlignedRect();
  // Only requests a paint event, which then copies the pixels from the finished image.
  host_->update(shown);
  // Shaped children that show this window's pixels beneath their own follow them.
  if (!desktopComposites()) {
    Window& owner = host_->owner_;
    for (auto& child : owner.childWindows()) {
      if (child->isCompositedIntoParent() || !child->isVisible()) continue;
      const Rect inOwner(child->frame().origin - owner.frame().origin, child->frame().size);
      // The changed part the child covers, then moved into its coordinates: a change at (50, 50)
      // sized 40 x 40 and a child at (70, 60) sized 100 x 100 share 20 x 30, at (0, 0) in the
      // child.
      const Rect common = inOwner.intersection(r);
      if (!common.isEmpty())
        child->setNeedsDisplayInRect(common.offsetBy(-inOwner.x(), -inOwner.y()));
    }
  }
}

// Turns the device rectangle into bottom-up points: height 100, scale 2, y 20 and height 40 give y
// 70 and height 20. The paint and blur counts add up; the other figures describe the latest paint.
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
  // The pointer may have been in a child drawn into this surface, which then gets the exit;
  // otherwise the surface's own window does.
  if (!inside || &inside->displayWindow() != &window) inside = &window;
  inside->exitAllTrackingAreas(Event::mouseMoved(inside->mouseLocationOutsideOfEventStream()));
}

// Compares in whole pixels, so a frame at x 10.4 matches a native 10 and keeps its fraction. Only
// a real difference reaches applyFrame.
void NativeSurface::geometryChanged(Window& window, const QRect& g) {
  if (toQtGlobal(window.frame()) != g) window.applyFrame(fromQtGlobal(g), true);
}

}  // namespace kit
