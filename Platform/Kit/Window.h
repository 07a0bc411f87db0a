// Windows: one native window each, showing a content view, with the platform's notions of the
// key window (which takes the keyboard), the main window, the first responder and the Tab
// key-view loop, child windows ordered above their parent and moving with it, minimising, and
// dragging by the background.
//
// The frame is in screen coordinates (bottom-up points); Kit draws no title bar of its own, so
// the content rectangle is the frame for every style. Events reach a window from the native
// layer or from sendEvent (tests inject them there) and are dispatched by Kit: mouse presses to
// the deepest view under the pointer, keys to the first responder. A press does not give the
// focus to the view under it; views that take the focus on a click ask for it (text views do).
// Every window can render itself to an image or a PNG file, shown or not.
//
// Make windows with std::make_shared; whoever shows a window keeps it (the application lists
// windows without owning them; a parent owns its child windows). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Kit/Color.h"
#include "Platform/Kit/Cursor.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/Geometry.h"
#include "Platform/Kit/Responder.h"
#include "Platform/Kit/View.h"

namespace kit {

class Image;
class NativeSurface;
class Screen;

// Style bits with the platform's values.
namespace WindowStyleMask {
inline constexpr unsigned borderless = 0;
inline constexpr unsigned titled = 1;
inline constexpr unsigned closable = 2;
inline constexpr unsigned miniaturizable = 4;
inline constexpr unsigned resizable = 8;
}  // namespace WindowStyleMask

enum class WindowNotification {
  didBecomeKey,
  didResignKey,
  didBecomeMain,
  didResignMain,
  willClose,
  didMove,
  didResize,
  didMiniaturize,
  didDeminiaturize,
};

class Window : public Responder {
 public:
  using Observer = std::function<void(Window& window)>;
  using ObserverToken = std::uint64_t;

  Window(const Rect& contentRect, unsigned styleMask);
  ~Window() override;

  // Frame and style.
  const Rect& frame() const { return frame_; }
  void setFrame(const Rect& frame);
  void setFrameOrigin(Point origin);
  virtual void setContentSize(Size size);
  // Centres the window a little above the middle of its screen's visible frame.
  void center();
  unsigned styleMask() const { return styleMask_; }
  void setStyleMask(unsigned mask);
  std::shared_ptr<Screen> screen() const;

  // Content.
  const std::shared_ptr<View>& contentView() const { return contentView_; }
  // The view fills the window: its frame becomes (0, 0, frame size).
  virtual void setContentView(std::shared_ptr<View> view);

  // Appearance.
  virtual Color backgroundColor() const { return background_; }
  void setBackgroundColor(const Color& color);
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  // An opaque window paints its background colour at full alpha; a window that is not opaque
  // lets a clear background show what lies behind it (on a compositing desktop).
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque);
  // A window that ignores mouse events lets the pointer and clicks through to whatever lies
  // below it (a hover tooltip over the control it explains); windowNumberAtPoint skips it.
  bool ignoresMouseEvents() const { return ignoresMouse_; }
  void setIgnoresMouseEvents(bool ignores);

  // Ordering and visibility.
  void makeKeyAndOrderFront();
  // Shows the window in front (and its child windows in front of it) without making it key.
  void orderFront();
  void orderOut();
  // Tells the observers (willClose), orders out and leaves its parent. A closed window may be
  // shown again.
  void close();
  // Ordered in and not miniaturised.
  bool isVisible() const { return visible_ && !miniaturized_; }
  void miniaturize();
  void deminiaturize();
  bool isMiniaturized() const { return miniaturized_; }
  int windowNumber() const { return number_; }
  // The number of the frontmost visible window of this application that holds the screen
  // point, looking only behind the window numbered below when it is not 0; 0 for none.
  static int windowNumberAtPoint(Point screenPoint, int belowWindowNumber = 0);

  // Key and main window.
  virtual bool canBecomeKeyWindow() const;
  virtual bool canBecomeMainWindow() const;
  bool isKeyWindow() const;
  bool isMainWindow() const;
  void makeKeyWindow();
  void makeMainWindow();
  // Called as the window gains or loses key or main status; they tell the observers.
  virtual void becomeKeyWindow();
  virtual void resignKeyWindow();
  virtual void becomeMainWindow();
  virtual void resignMainWindow();

  virtual bool isMovableByWindowBackground() const { return movableByBackground_; }
  void setMovableByWindowBackground(bool movable) { movableByBackground_ = movable; }

  // Focus. The first responder is the window itself when no other responder has the focus.
  Responder* firstResponder() const;
  // Asks the current first responder to resign, then responder (the window itself for null) to
  // become first responder; answers false when either refuses (a refusal to become leaves the
  // window as first responder), and at once for a responder that does not accept the focus or
  // a view of another window.
  virtual bool makeFirstResponder(Responder* responder);
  // The views Tab visits, in order: top to bottom, then left to right, of every view that
  // accepts the focus. Views that cannot take it now (hidden, scrolled out) are skipped when
  // tabbing.
  std::vector<View*> keyViewLoop() const;
  void selectNextKeyView();
  void selectPreviousKeyView();

  // Child windows: always ordered above this window (whatever place says) and moved with it.
  // Attaching does not show a hidden child.
  void addChildWindow(std::shared_ptr<Window> child, WindowOrderingMode place);
  void removeChildWindow(Window* child);
  const std::vector<std::shared_ptr<Window>>& childWindows() const { return children_; }
  Window* parentWindow() const { return parent_; }

  // Events: dispatches as the platform's window does (see the top of this file).
  virtual void sendEvent(const Event& event);
  // The pointer's last known location in this window's coordinates.
  Point mouseLocationOutsideOfEventStream() const;
  // The shape the pointer has over this window now.
  Cursor currentCursor() const { return cursor_; }
  // Tab and Shift-Tab select the next and previous key view.
  void keyDown(const Event& event) override;
  bool acceptsFirstResponder() const override { return true; }

  // Conversion between the window's coordinates and the screen's.
  Point convertPointToScreen(Point p) const;
  Point convertPointFromScreen(Point p) const;
  Rect convertRectToScreen(const Rect& r) const;
  Rect convertRectFromScreen(const Rect& r) const;

  // Drawing: all of the window, or a rectangle of it (window coordinates).
  void setNeedsDisplay();
  void setNeedsDisplayInRect(const Rect& rect);
  void layoutIfNeeded();
  // The window's content at its screen's backing scale (the window need not be shown).
  std::shared_ptr<Image> renderToImage();
  // Writes renderToImage() as a PNG; false when it cannot be written.
  bool displayToPNG(const std::string& path);

  ObserverToken addObserver(WindowNotification notification, Observer observer);
  void removeObserver(ObserverToken token);

 private:
  friend class Application;
  friend class View;
  friend class NativeSurface;
  void post(WindowNotification notification);
  void applyFrame(const Rect& frame, bool fromNative);
  void showNative();
  void markTrackingDirty() {
    if (!refreshing_) trackingDirty_ = true;
  }
  void markCursorRectsDirty() {
    if (!refreshing_) cursorRectsDirty_ = true;
  }
  void forgetView(const View* view);
  void placeTrackingArea(View& view, TrackingArea& area);
  void setAppearance(bool appeared);
  // Dispatch helpers (WindowEvents.cpp).
  void updateTracking(const Event& cause, bool dragging);
  void exitAllTrackingAreas(const Event& cause);
  void updateCursor(Point location);
  void refreshViewState();
  void dragWindow();

  Rect frame_;
  unsigned styleMask_;
  std::shared_ptr<View> contentView_;
  Color background_{0.93, 0.93, 0.93, 1};
  double alpha_ = 1;
  bool opaque_ = true;
  bool ignoresMouse_ = false;
  bool visible_ = false;
  bool miniaturized_ = false;
  bool movableByBackground_ = false;
  int number_;
  std::weak_ptr<Responder> firstResponder_;
  bool firstResponderIsWindow_ = true;
  std::vector<std::shared_ptr<Window>> children_;
  Window* parent_ = nullptr;
  bool hiddenWithParent_ = false;
  std::weak_ptr<View> mouseDownView_;
  bool dragging_ = false;
  bool draggingWindow_ = false;
  Point dragStartScreen_;
  Point dragStartOrigin_;
  bool trackingDirty_ = true;
  bool cursorRectsDirty_ = true;
  bool refreshing_ = false;  // views are updating their tracking areas or cursor rects
  Cursor cursor_ = Cursor::arrow;
  std::map<ObserverToken, std::pair<WindowNotification, Observer>> observers_;
  ObserverToken nextToken_ = 1;
  std::unique_ptr<NativeSurface> native_;
  static Window* pointerWindow_;  // the window the pointer was last seen in
};

}  // namespace kit
