#include "Platform/Kit/View.h"

#include <algorithm>

#include "Platform/Kit/Internal/AccessibilityBridge.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/TrackingArea.h"
#include "Platform/Kit/ViewController.h"
#include "Platform/Kit/Window.h"

namespace kit {

namespace {

// The share of a size change that goes to each flexible part, in proportion to the part's
// current length (evenly when all flexible parts are empty).
void distribute(double delta, double& margin0, double& length, double margin1, bool flex0,
                bool flexLength, bool flex1) {
  const int count = int(flex0) + int(flexLength) + int(flex1);
  if (count == 0) return;
  const double total = (flex0 ? margin0 : 0) + (flexLength ? length : 0) + (flex1 ? margin1 : 0);
  const double m0 = margin0, len = length;
  // With margin0 10 and length 30 both flexible and a delta of 20, total is 40: margin0 grows by 5
  // and length by 15. The far margin is not written, since it is whatever remains.
  if (flex0) margin0 += total > 0 ? delta * m0 / total : delta / count;
  if (flexLength) length += total > 0 ? delta * len / total : delta / count;
}

// Each step takes off the bounds origin, the scroll position, and adds the frame origin. For a
// frame at (10, 10) with bounds from (0, 50), the point (5, 60) becomes (15, 20) in the superview.
Point toWindowPoint(const View* v, Point p) {
  for (; v; v = v->superview())
    p = {p.x - v->bounds().x() + v->frame().x(), p.y - v->bounds().y() + v->frame().y()};
  return p;
}

Point fromWindowPoint(const View* v, Point p) {
  std::vector<const View*> chain;
  for (; v; v = v->superview()) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    p = {p.x - (*it)->frame().x() + (*it)->bounds().x(),
         p.y - (*it)->frame().y() + (*it)->bounds().y()};
  return p;
}

Rect rectFromCorners(Point a, Point b) {
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

}  // namespace

View::View() = default;

View::View(const Rect& frame) : frame_(frame), bounds_({0, 0}, frame.size) {}

// Subviews and elements may outlive this view when others hold them, so their plain pointers back
// to it are cleared, and the window and layer forget it too.
View::~View() {
  for (auto& e : customElements_) e->parent_ = nullptr;
  for (auto& s : subviews_) {
    s->superview_ = nullptr;
    s->setWindowRecursively(nullptr);
  }
  if (window_) window_->forgetView(this);
  if (layer_) layer_->setHostView(nullptr);
}

void View::setFrame(const Rect& frame) {
  if (frame == frame_) return;
  const Size old = frame_.size;
  frame_ = frame;
  // Only the size follows the frame; the bounds origin is kept, so a scrolled view stays scrolled
  // through a resize.
  bounds_.size = frame.size;
  if (layer_) layer_->setFrame(frame_);
  if (old != frame.size) {
    if (autoresizesSubviews_) resizeSubviewsWithOldSize(old);
    setNeedsLayout(true);
  }
  geometryDidChange();
  if (superview_) superview_->subviewFrameDidChange(*this);
}

void View::setFrameOrigin(Point origin) {
  setFrame(Rect(origin, frame_.size));
}
void View::setFrameSize(Size size) {
  setFrame(Rect(frame_.origin, size));
}

void View::setBoundsOrigin(Point origin) {
  if (origin == bounds_.origin) return;
  bounds_.origin = origin;
  geometryDidChange();
}

void View::resizeSubviewsWithOldSize(Size oldSize) {
  // Iterates over a copy because a subview's setFrame() override may change subviews_.
  for (auto& s : std::vector<std::shared_ptr<View>>(subviews_))
    s->applyAutoresizing(oldSize, frame_.size);
}

void View::applyAutoresizing(Size oldSuper, Size newSuper) {
  const unsigned m = autoresizingMask_;
  if (m == AutoresizingMask::none) return;
  double x = frame_.x(), w = frame_.width(), y = frame_.y(), h = frame_.height();
  // The last length passed is the far margin. When the superview goes from 100 to 150, a view at x
  // 10 and 80 wide with only widthSizable gets all 50 and becomes 130 wide.
  distribute(newSuper.width - oldSuper.width, x, w, oldSuper.width - x - w,
             m & AutoresizingMask::minXMargin, m & AutoresizingMask::widthSizable,
             m & AutoresizingMask::maxXMargin);
  distribute(newSuper.height - oldSuper.height, y, h, oldSuper.height - y - h,
             m & AutoresizingMask::minYMargin, m & AutoresizingMask::heightSizable,
             m & AutoresizingMask::maxYMargin);
  setFrame(Rect(x, y, std::max(0.0, w), std::max(0.0, h)));
}

// A subview came or went: the views' places for the pointer may have changed. What to draw
// again is the subview's own affair (its extent, where it was drawn).
void View::treeDidChange() {
  if (!window_) return;
  window_->markTrackingDirty();
  window_->markCursorRectsDirty();
}

void View::geometryDidChange() {
  if (!window_) return;
  window_->markTrackingDirty();
  window_->markCursorRectsDirty();
  window_->noteDirtyView(*this);
}

bool View::isDescendantOf(const View* view) const {
  for (const View* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

void View::addSubview(std::shared_ptr<View> view) {
  addSubview(std::move(view), WindowOrderingMode::above, nullptr);
}

void View::addSubview(std::shared_ptr<View> view, WindowOrderingMode place,
                      const View* relativeTo) {
  // A view counts as its own descendant, so this refuses adding a view to itself as well as adding
  // an ancestor, which would close a cycle.
  if (!view || isDescendantOf(view.get())) return;
  // Leaving the old parent first lets the same call reorder a view within this parent; the
  // position below is then found in the list without it.
  view->removeFromSuperview();
  view->viewWillMoveToSuperview(this);
  auto at = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& s) { return s.get() == relativeTo; });
  // Later subviews are in front. In [A, B], above A gives [A, X, B] and otherwise [X, A, B]. When
  // relativeTo is null or not a subview, X goes in front of all or behind all.
  if (at == subviews_.end())
    at = place == WindowOrderingMode::above ? subviews_.end() : subviews_.begin();
  else if (place == WindowOrderingMode::above)
    ++at;
  View* raw = view.get();
  subviews_.insert(at, std::move(view));
  raw->superview_ = this;
  raw->setWindowRecursively(window_);
  raw->viewDidMoveToSuperview();
  setNeedsLayout(true);
  treeDidChange();
  if (!raw->isHiddenOrHasHiddenAncestor()) raw->postAccessibilityTreeChange(true);
  if (window_) accessibilityWindowTreeMayHaveChanged(*window_);
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  // The erase below may drop the last other reference while this method still runs.
  auto keep = shared_from_this();
  Window* oldWindow = window_;
  // Posted while the view is still attached, because postAccessibilityTreeChange() needs the
  // window and the accessibility parent.
  if (!isHiddenOrHasHiddenAncestor()) postAccessibilityTreeChange(false);
  viewWillMoveToSuperview(nullptr);
  std::erase_if(parent->subviews_, [this](const auto& s) { return s.get() == this; });
  superview_ = nullptr;
  setWindowRecursively(nullptr);
  viewDidMoveToSuperview();
  parent->setNeedsLayout(true);
  parent->treeDidChange();
  if (oldWindow) accessibilityWindowTreeMayHaveChanged(*oldWindow);
}

void View::viewWillMoveToWindow(Window*) {}

void View::setWindowRecursively(Window* window) {
  if (window_ == window) return;
  viewWillMoveToWindow(window);
  Window* old = window_;
  if (old) {
    old->forgetView(this);
    old->markTrackingDirty();
    // The old window repaints where the view was last drawn; the extent is then cleared, as it
    // means nothing in the new window.
    old->setNeedsDisplayInRect(drawnExtent_);
  }
  drawnExtent_ = Rect();
  window_ = window;
  for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->setWindowRecursively(window);
  viewDidMoveToWindow();
  if (controller_) controller_->setAppeared(window && window->isVisible());
  geometryDidChange();
}

void View::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  // The notice of removal goes out before hidden_ changes and that of arrival after it, so both
  // are posted while the view counts as shown.
  if (hidden && superview_ && !superview_->isHiddenOrHasHiddenAncestor())
    postAccessibilityTreeChange(false);
  hidden_ = hidden;
  geometryDidChange();
  if (!hidden && !isHiddenOrHasHiddenAncestor()) postAccessibilityTreeChange(true);
  if (window_) accessibilityWindowTreeMayHaveChanged(*window_);
  if (!hidden || !window_) return;
  // Hidden views keep no focus: it moves on along the key-view loop, or to the window.
  auto* focused = dynamic_cast<View*>(window_->firstResponder());
  if (focused && focused->isDescendantOf(this)) {
    window_->selectNextKeyView();
    focused = dynamic_cast<View*>(window_->firstResponder());
    if (focused && focused->isDescendantOf(this)) window_->makeFirstResponder(nullptr);
  }
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->hidden_) return true;
  return false;
}

// Intersects in window coordinates with the bounds of all ancestors, whether or not they clip
// their drawing. Hidden state plays no part here.
Rect View::visibleRect() const {
  Rect r = convertRectToView(bounds_, nullptr);
  for (const View* a = superview_; a; a = a->superview_)
    r = r.intersection(a->convertRectToView(a->bounds_, nullptr));
  if (r.isEmpty()) return Rect();
  return convertRectFromView(r, nullptr);
}

void View::setNeedsDisplay(bool needed) {
  needsDisplay_ = needed;
  if (needed && window_) window_->noteDirtyView(*this);
}

void View::setNeedsDisplayInRect(const Rect& rect) {
  needsDisplay_ = true;
  if (window_)
    window_->setNeedsDisplayInRect(convertRectToView(rect.intersection(bounds()), nullptr));
}

namespace {

// Works in the layer's own bounds coordinates. With r from 0 to 100, a sublayer framed at x 90
// whose bounds run from 0 to 20 extends the result to 110.
Rect layerExtent(const Layer& layer, Rect r) {
  for (auto& s : layer.sublayers()) {
    if (s->isHidden()) continue;
    const Rect f = s->presentationFrame();
    const Rect inner = layerExtent(*s, s->bounds());
    r = r.unionWith(inner.offsetBy(f.x() - s->bounds().x(), f.y() - s->bounds().y()));
  }
  return r;
}

}  // namespace

Rect View::displayExtent() const {
  Rect r = bounds_;
  const bool clips = clipsToBounds_ || (layer_ && layer_->masksToBounds());
  if (layer_) r = layerExtent(*layer_, r);
  if (!clips) {
    for (auto& s : subviews_) {
      if (s->isHidden()) continue;
      r = r.unionWith(s->convertRectToView(s->displayExtent(), this));
    }
  }
  if (layer_ && layer_->shadowOpacity() > 0) {
    // A radius of 4 gives a reach of 8. With offset (0, -3), a rectangle 50 high from y 0 casts
    // from -3 to 47, which grows to -11 and 55.
    const CGFloat reach = layer_->shadowRadius() * 1.5 + 2;
    const Rect cast = r.offsetBy(layer_->shadowOffset().width, layer_->shadowOffset().height);
    r = r.unionWith(cast.insetBy(-reach, -reach));
  }
  return r.integral();
}

void View::setClipsToBounds(bool clips) {
  clipsToBounds_ = clips;
  setNeedsDisplay(true);
}

void View::draw(const Rect&, GraphicsContext&) {}

void View::setWantsLayer(bool wants) {
  if (wants == wantsLayer()) return;
  setLayer(wants ? std::make_shared<Layer>() : nullptr);
}

void View::setLayer(std::shared_ptr<Layer> layer) {
  if (layer_) layer_->setHostView(nullptr);
  layer_ = std::move(layer);
  if (layer_) {
    layer_->setHostView(this);
    layer_->setAnchorPoint({0, 0});
    layer_->setFrame(frame_);
  }
  setNeedsDisplay(true);
}

void View::setNeedsLayout(bool needed) {
  needsLayout_ = needed;
  if (needed && window_) window_->displayWindow().scheduleDisplay();
}

void View::layoutSubtreeIfNeeded() {
  if (needsLayout_) {
    // Cleared first, so a request made during layout() survives for a later pass. Subviews come
    // afterwards, so those that layout() resizes are laid out in this same pass.
    needsLayout_ = false;
    if (controller_) controller_->viewWillLayout();
    layout();
    if (controller_) controller_->viewDidLayout();
  }
  for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->layoutSubtreeIfNeeded();
}

bool View::performKeyEquivalent(const Event& event) {
  const auto children = subviews_;
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (!(*it)->isHidden() && (*it)->performKeyEquivalent(event)) return true;
  return false;
}

// The point is in the superview's coordinates. Subviews are tried from the last, frontmost one,
// and a part that sticks out of this view's frame cannot be hit.
View* View::hitTest(Point point) {
  if (hidden_ || !frame_.contains(point)) return nullptr;
  const Point local{point.x - frame_.x() + bounds_.x(), point.y - frame_.y() + bounds_.y()};
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
    if (View* hit = (*it)->hitTest(local)) return hit;
  return this;
}

Point View::convertPointToView(Point p, const View* view) const {
  Point w = toWindowPoint(this, p);
  if (!view) return w;
  // Each window has its own coordinates, so the point crosses between two windows through the
  // screen's.
  if (view->window_ && window_ && view->window_ != window_)
    w = view->window_->convertPointFromScreen(window_->convertPointToScreen(w));
  return fromWindowPoint(view, w);
}

Point View::convertPointFromView(Point p, const View* view) const {
  if (!view) return fromWindowPoint(this, p);
  return view->convertPointToView(p, this);
}

Rect View::convertRectToView(const Rect& r, const View* view) const {
  return rectFromCorners(convertPointToView(r.origin, view),
                         convertPointToView({r.maxX(), r.maxY()}, view));
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
  return rectFromCorners(convertPointFromView(r.origin, view),
                         convertPointFromView({r.maxX(), r.maxY()}, view));
}

// visibleRect() ignores hiding, hence the separate test; a view scrolled fully out of sight is
// refused too.
bool View::canBecomeKeyView() const {
  return window_ && acceptsFirstResponder() && !isHiddenOrHasHiddenAncestor() &&
         !visibleRect().isEmpty();
}

// With a controller the superview is not returned here; reaching it is then up to the controller.
Responder* View::nextResponder() const {
  if (controller_) return controller_;
  if (superview_) return superview_;
  return window_;
}

// ---- Accessibility ---------------------------------------------------------------------------

void View::setAccessibilityCustomElements(
    std::vector<std::shared_ptr<AccessibilityElement>> elements) {
  // The old elements are reported while parent_ still points here and the new ones once it does,
  // so a listener can place each in the tree.
  if (!isHiddenOrHasHiddenAncestor())
    for (auto& e : customElements_)
      accessibilityPostNotification(*e, AccessibilityNotification::destroyed);
  for (auto& e : customElements_) e->parent_ = nullptr;
  customElements_ = std::move(elements);
  for (auto& e : customElements_) e->parent_ = this;
  if (!isHiddenOrHasHiddenAncestor())
    for (auto& e : customElements_)
      accessibilityPostNotification(*e, AccessibilityNotification::created);
}

Rect View::accessibilityFrameInWindow() const {
  return convertRectToView(bounds(), nullptr);
}

bool View::isAccessibilityFocused() const {
  if (!window_) return false;
  // With the focus, the view reads as focused unless one of its parts is (a selected link).
  if (window_->firstResponder() == this)
    return std::none_of(customElements_.begin(), customElements_.end(),
                        [](const auto& e) { return e->focused_; });
  // A dialog stands for its window while no control in it has the focus.
  return accessibilityRole() == AccessibilityRole::dialog && window_->isKeyWindow() &&
         window_->firstResponder() == window_;
}

std::vector<AccessibilityAction> View::accessibilityActions() const {
  if (acceptsFirstResponder()) return {AccessibilityAction::setFocus};
  return {};
}

bool View::accessibilityPerformAction(AccessibilityAction action) {
  if (action != AccessibilityAction::setFocus || !isAccessibilityReachable(*this)) return false;
  return window_->makeFirstResponder(this);
}

void View::postAccessibilityTreeChange(bool added) {
  if (!window_ || !accessibilityIsActive()) return;
  // Elements at the window's top level are told by the window's own comparison, which also
  // sees what a change covers or uncovers.
  const auto notification =
      added ? AccessibilityNotification::created : AccessibilityNotification::destroyed;
  auto post = [&](Accessible& element) {
    if (accessibilityParent(element)) accessibilityPostNotification(element, notification);
  };
  // An element speaks for its whole subtree; a view that is none is passed over and its
  // accessibility children are reported instead.
  if (isAccessibilityElement()) {
    post(*this);
    return;
  }
  for (Accessible* a : accessibilityChildren(*this)) post(*a);
}

}  // namespace kit
