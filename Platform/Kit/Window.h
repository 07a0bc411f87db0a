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
// Child windows: a child whose frame lies inside its parent's frame is drawn into the parent's
// native surface, above the parent's content (it has no native window of its own), so that its
// translucent pixels blend with the parent and a layer's backdrop blur sees the parent, with or
// without a compositing desktop. Input over it goes to it, as to any window. A child that
// reaches beyond its parent is a native window of its own, shaped to the pixels it draws (a
// shadow drawn by its layers included), so no corner of its rectangle shows as a dark sheet.
//
// Drawing is coalesced: invalidations are gathered (views, rectangles) and drawn once per turn
// of the event loop, only inside their union.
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

// Window levels (the platform's values): windows of a higher level stay in front.
namespace WindowLevel {
inline constexpr int normal = 0;
inline constexpr int floating = 3;
inline constexpr int modalPanel = 8;
inline constexpr int statusBar = 25;
inline constexpr int popUpMenu = 101;
}  // namespace WindowLevel

// What the window's last paints did, for tests and benchmarks.
struct PaintStatistics {
  std::uint64_t paintCount = 0;  // paints since the last reset
  Rect lastPaintedRect;          // window coordinates, points
  double lastPaintedArea = 0;    // points squared
  // Device pixels of the offscreen images that layers with opacity or a shadow used in the last
  // paint (each is only as large as its layer and the shadow's reach).
  std::uint64_t lastOffscreenPixels = 0;
  std::uint64_t backdropBlurCount = 0;  // blurs of a layer's backdrop computed since the reset
};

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

  // The title: what the window manager and assistive technology call the window (Kit draws no
  // title bar of its own).
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  // What assistive technology takes the window for: a window, or a tooltip's bubble.
  AccessibilityRole accessibilityRole() const { return accessibilityRole_; }
  void setAccessibilityRole(AccessibilityRole role) { accessibilityRole_ = role; }

  // Appearance.
  virtual Color backgroundColor() const { return background_; }
  void setBackgroundColor(const Color& color);
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  // An opaque window paints its background colour at full alpha; a window that is not opaque
  // lets a clear background show what lies behind it (on a compositing desktop).
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque);
  // Kit's windows draw no shadow of their own; borderless ones draw theirs in their layers.
  bool hasShadow() const { return hasShadow_; }
  void setHasShadow(bool shadow) { hasShadow_ = shadow; }
  // A window that ignores the mouse lets presses and moves through to what lies beneath.
  bool ignoresMouseEvents() const { return ignoresMouse_; }
  void setIgnoresMouseEvents(bool ignores);
  int level() const { return level_; }
  void setLevel(int level);

  // Ordering and visibility.
  void makeKeyAndOrderFront();
  // Shows the window in front (and its child windows in front of it) without making it key.
  void orderFront();
  void orderOut();
  // Tells the observers (willClose), orders out and leaves its parent. A closed window may be
  // shown again.
  void close();
  // A user's request to close the window: the window manager's close (its close button,
  // Alt+F4, a pager's close command) arrives here. Closes only when windowShouldClose agrees.
  void performClose();
  // Whether a user's close request closes the window; a window that answers false deals with
  // the request itself (asks first, say). Plain windows close.
  virtual bool windowShouldClose() { return true; }
  // Ordered in and not miniaturised.
  bool isVisible() const { return visible_ && !miniaturized_; }
  // Runs block on the main queue once the window's first frame has been drawn and handed to
  // the display, after that drawing pass: for work that need not hold up the first picture.
  // When the frame is already drawn, block runs on the main queue soon.
  void performAfterFirstFrame(std::function<void()> block);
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
  // Whether this child window is drawn into its parent's surface now (it lies inside it).
  bool isCompositedIntoParent() const { return composited_; }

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

  // Drawing: all of the window, or a rectangle of it (window coordinates). Both only gather;
  // the window draws once on the next turn of the event loop, or at displayIfNeeded.
  void setNeedsDisplay();
  void setNeedsDisplayInRect(const Rect& rect);
  // Draws what is pending now.
  void displayIfNeeded();
  const PaintStatistics& paintStatistics() const { return statistics_; }
  void resetPaintStatistics() { statistics_ = PaintStatistics(); }
  // The view's cursor rectangles are claimed again (resetCursorRects) before they are next used.
  void invalidateCursorRectsForView(View* view);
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
  friend struct WindowCompositor;
  void post(WindowNotification notification);
  // The window whose native surface shows this one: itself, or the ancestor it is drawn into.
  Window& displayWindow();
  // Where this window's origin lies in displayWindow()'s coordinates.
  Point offsetInDisplayWindow() const;
  // Decides again whether this child is drawn into its parent (after a change of frames or of
  // the tree), and follows on the native side.
  void updateComposition();
  // A view of this window (or of a child drawn into it) needs drawing; collected at paint time.
  void noteDirtyView(View& view);
  // Gathers the part to draw now (this window's coordinates) and clears what was pending.
  Rect takeDirtyRect();
  void scheduleDisplay();
  // The topmost window drawn in this surface that takes the mouse at a point of this window.
  Window* windowForMouseAt(Point location);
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
  std::string title_;
  AccessibilityRole accessibilityRole_ = AccessibilityRole::none;
  std::shared_ptr<View> contentView_;
  Color background_{0.93, 0.93, 0.93, 1};
  double alpha_ = 1;
  bool opaque_ = true;
  bool hasShadow_ = true;
  bool ignoresMouse_ = false;
  int level_ = WindowLevel::normal;
  bool composited_ = false;
  Rect dirty_;  // window coordinates
  std::vector<std::weak_ptr<View>> dirtyViews_;
  bool displayScheduled_ = false;
  PaintStatistics statistics_;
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
  bool firstFrameDrawn_ = false;
  std::vector<std::function<void()>> afterFirstFrame_;
  void firstFrameDrawn();
  static Window* pointerWindow_;  // the window the pointer was last seen in
};

}  // namespace kit
