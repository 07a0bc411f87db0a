// Views: the rectangles a window's content is built from.
//
// A view has a frame in its superview's coordinates and bounds in its own, both bottom-up
// (never flipped). A superview owns its subviews (std::shared_ptr); a view knows its superview
// and window without owning them. Subviews are drawn after (above) their superview, in order,
// and hit-tested in the reverse order. A view's drawing is clipped to its bounds; its subviews
// are clipped to the bounds only when clipsToBounds is set (or its layer masks to bounds).
//
// Views are responders: events they do not handle go to their view controller, then their
// superview, then the window. Make them with std::make_shared. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Kit/Accessibility.h"
#include "Platform/Kit/Cursor.h"
#include "Platform/Kit/Geometry.h"
#include "Platform/Kit/Responder.h"

namespace kit {

class GraphicsContext;
class Layer;
class TrackingArea;
class ViewController;
class Window;

// How a view's frame follows a change of its superview's size (the platform's bits).
namespace AutoresizingMask {
inline constexpr unsigned none = 0;
inline constexpr unsigned minXMargin = 1;
inline constexpr unsigned widthSizable = 2;
inline constexpr unsigned maxXMargin = 4;
inline constexpr unsigned minYMargin = 8;
inline constexpr unsigned heightSizable = 16;
inline constexpr unsigned maxYMargin = 32;
}  // namespace AutoresizingMask

enum class WindowOrderingMode { below = -1, above = 1 };

class View : public Responder, public Accessible {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;

  // Geometry.
  const Rect& frame() const { return frame_; }
  virtual void setFrame(const Rect& frame);
  void setFrameOrigin(Point origin);
  void setFrameSize(Size size);
  const Rect& bounds() const { return bounds_; }
  // Scrolling moves the bounds' origin; the size always equals the frame's.
  void setBoundsOrigin(Point origin);
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

  // Tree.
  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  Window* window() const { return window_; }
  void addSubview(std::shared_ptr<View> view);
  void addSubview(std::shared_ptr<View> view, WindowOrderingMode place, const View* relativeTo);
  void removeFromSuperview();
  bool isDescendantOf(const View* view) const;
  // The view controller whose view this is, if any.
  ViewController* viewController() const { return controller_; }

  // Tree notifications for subclasses: before and after the view moves to another window
  // (null when it leaves every window) or superview.
  virtual void viewWillMoveToWindow(Window* window);
  virtual void viewDidMoveToWindow() {}
  virtual void viewWillMoveToSuperview(View*) {}
  virtual void viewDidMoveToSuperview() {}

  // Visibility and drawing.
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool hidden);
  bool isHiddenOrHasHiddenAncestor() const;
  // The part of the bounds that the superviews' bounds leave visible.
  Rect visibleRect() const;
  bool needsDisplay() const { return needsDisplay_; }
  // The window draws the view again on its next paint: only where the view draws
  // (displayExtent), where it is now and where it was last drawn.
  void setNeedsDisplay(bool needed);
  // Only rect (bounds coordinates) changed: the window draws that part again.
  void setNeedsDisplayInRect(const Rect& rect);
  // Where the view draws, in its bounds coordinates: its bounds, its layer's sublayers that
  // reach outside them (a focus ring), subviews when the view does not clip them, and the
  // reach of its layer's shadow.
  Rect displayExtent() const;
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips);
  // Whether the view paints every pixel of its bounds opaquely (the window does not try to
  // drag by an opaque view's background).
  virtual bool isOpaque() const { return false; }
  // Draws the view's own content in its bounds; dirtyRect is the part to draw.
  virtual void draw(const Rect& dirtyRect, GraphicsContext& context);

  // Layers. A view that wants a layer gets a plain one on demand; setLayer installs another.
  bool wantsLayer() const { return layer_ != nullptr; }
  void setWantsLayer(bool wants);
  // The backing layer, null when the view is not layer-backed.
  const std::shared_ptr<Layer>& layer() const { return layer_; }
  void setLayer(std::shared_ptr<Layer> layer);

  // Layout: layout() runs before the window draws when the view needs it (its size changed,
  // subviews came or went, or setNeedsLayout). Autoresizing happens at the size change.
  bool needsLayout() const { return needsLayout_; }
  void setNeedsLayout(bool needed);
  virtual void layout() {}
  void layoutSubtreeIfNeeded();
  virtual void resizeSubviewsWithOldSize(Size oldSize);

  // Hit testing: point is in the superview's coordinates; answers the deepest visible view
  // under it (this view when no subview is), or null when the point is outside the frame.
  virtual View* hitTest(Point point);
  // A key press the window offers to its views before the first responder sees it: answers
  // true when a view took it as its key equivalent. This one asks its shown subviews, the
  // frontmost first.
  virtual bool performKeyEquivalent(const Event& event);
  // Whether a press on this view drags a window that is movable by its background.
  virtual bool mouseDownCanMoveWindow() const { return !isOpaque(); }

  // Coordinate conversion. A null view means the window's coordinates; views in another
  // window convert through the screen.
  Point convertPointFromView(Point p, const View* view) const;
  Point convertPointToView(Point p, const View* view) const;
  Rect convertRectFromView(const Rect& r, const View* view) const;
  Rect convertRectToView(const Rect& r, const View* view) const;

  // Tracking areas (see TrackingArea). updateTrackingAreas runs before the window next looks
  // at the pointer, whenever the view's place in the window may have changed.
  void addTrackingArea(std::shared_ptr<TrackingArea> area);
  void removeTrackingArea(const std::shared_ptr<TrackingArea>& area);
  const std::vector<std::shared_ptr<TrackingArea>>& trackingAreas() const { return tracking_; }
  virtual void updateTrackingAreas() {}

  // Cursor rectangles: resetCursorRects claims them (addCursorRect) when the window asks, which
  // it does again after discardCursorRects or a change of the view's place.
  virtual void resetCursorRects() {}
  void addCursorRect(const Rect& rect, Cursor cursor);
  void discardCursorRects();
  struct CursorRect {
    Rect rect;
    Cursor cursor;
  };
  const std::vector<CursorRect>& cursorRects() const { return cursorRects_; }

  // The key-view loop (Tab): whether the window may give this view the focus now.
  bool canBecomeKeyView() const;

  Responder* nextResponder() const override;

  // Accessibility (see Accessibility.h). A view is an element of the tree unless its role is
  // none (the default for plain views); its focus and its Tab answer come from the responder.
  bool isAccessibilityElement() const { return accessibilityRole() != AccessibilityRole::none; }
  // Parts of the view that are not views, listed after its accessible subviews.
  const std::vector<std::shared_ptr<AccessibilityElement>>& accessibilityCustomElements() const {
    return customElements_;
  }
  void setAccessibilityCustomElements(std::vector<std::shared_ptr<AccessibilityElement>> elements);
  Rect accessibilityFrameInWindow() const override;
  Window* accessibilityWindow() const override { return window_; }
  bool isAccessibilityFocused() const override;
  bool isAccessibilityFocusable() const override { return acceptsFirstResponder(); }
  std::vector<AccessibilityAction> accessibilityActions() const override;
  bool accessibilityPerformAction(AccessibilityAction action) override;

 protected:
  // A subview's frame changed (a clip view keeps its document in view with it).
  virtual void subviewFrameDidChange(View&) {}

 private:
  friend class ViewController;
  friend class Window;
  friend struct ViewRenderAccess;
  void setWindowRecursively(Window* window);
  void geometryDidChange();
  void treeDidChange();
  void applyAutoresizing(Size oldSuperSize, Size newSuperSize);
  // Tells the accessibility service that this view's elements came into the tree or left it.
  void postAccessibilityTreeChange(bool added);

  Rect frame_;
  Rect bounds_;
  unsigned autoresizingMask_ = AutoresizingMask::none;
  bool autoresizesSubviews_ = true;
  View* superview_ = nullptr;
  Window* window_ = nullptr;
  ViewController* controller_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  bool hidden_ = false;
  bool needsDisplay_ = true;
  bool needsLayout_ = true;
  bool clipsToBounds_ = false;
  std::shared_ptr<Layer> layer_;
  std::vector<std::shared_ptr<TrackingArea>> tracking_;
  std::vector<CursorRect> cursorRects_;
  std::vector<std::shared_ptr<AccessibilityElement>> customElements_;
  Rect drawnExtent_;         // window coordinates, where the view was last drawn
  bool dirtyNoted_ = false;  // the window holds it among the views to draw again
};

}  // namespace kit
