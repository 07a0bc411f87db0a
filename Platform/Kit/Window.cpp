#include "Platform/Kit/Window.h"

#include <QImage>
#include <algorithm>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Internal/AccessibilityBridge.h"
#include "Platform/Kit/Internal/NativeSurface.h"
#include "Platform/Kit/Internal/QtBridge.h"
#include "Platform/Kit/Internal/Renderer.h"
#include "Platform/Kit/Screen.h"
#include "Platform/Kit/ViewController.h"

namespace kit {

Window* Window::pointerWindow_ = nullptr;

Window::Window(const Rect& contentRect, unsigned styleMask)
    : frame_(contentRect),
      styleMask_(styleMask),
      number_(Application::shared().registerWindow(this)) {
  native_ = std::make_unique<NativeSurface>(*this);
  native_->setFrameless((styleMask_ & WindowStyleMask::titled) == 0);
  native_->setGeometry(frame_);
  contentView_ = std::make_shared<View>(Rect({0, 0}, frame_.size));
  contentView_->setAutoresizingMask(AutoresizingMask::widthSizable |
                                    AutoresizingMask::heightSizable);
  // The content view has no superview to take its window from, so it is told directly.
  contentView_->setWindowRecursively(this);
}

Window::~Window() {
  if (pointerWindow_ == this) pointerWindow_ = nullptr;
  // Children can be held elsewhere and outlive this window, so their unowned parent pointers are
  // cleared here. That must come before updateComposition, which then finds no parent.
  for (auto& c : children_) {
    c->parent_ = nullptr;
    c->native_->setParent(nullptr);
    c->updateComposition();  // a child drawn in this surface gets a window of its own
  }
  if (contentView_) contentView_->setWindowRecursively(nullptr);
  accessibilityWindowDidEnd(this);
  Application::shared().unregisterWindow(this);
}

void Window::setFrame(const Rect& frame) {
  applyFrame(frame, false);
}

void Window::setFrameOrigin(Point origin) {
  applyFrame(Rect(origin, frame_.size), false);
}

void Window::setContentSize(Size size) {
  applyFrame(Rect(frame_.origin, size), false);
}

// Every frame change ends here. fromNative marks a change that the surface itself reported, which
// is not sent back to it.
void Window::applyFrame(const Rect& frame, bool fromNative) {
  if (frame == frame_) return;
  const Rect old = frame_;
  frame_ = frame;
  if (!fromNative) native_->setGeometry(frame_);
  if (old.size != frame.size && contentView_) contentView_->setFrame(Rect({0, 0}, frame.size));
  if (composited_ && visible_) {
    // Drawn in the parent: the old place and the new one are drawn again there.
    Window& host = displayWindow();
    // composited_ still describes the old place, because updateComposition runs further down. With
    // the parent at (100, 100) on its own surface and the old origin at (150, 120), the area to
    // repaint starts at (50, 20).
    const Point offset = parent_->offsetInDisplayWindow();
    host.setNeedsDisplayInRect(Rect(old.origin - parent_->frame_.origin + offset, old.size));
  }
  const double dx = frame.x() - old.x(), dy = frame.y() - old.y();
  if (dx != 0 || dy != 0) {
    // Children keep their distance from the parent by moving as far as it did. frame_ is already
    // the new one, so each child's own inside test compares up-to-date frames.
    for (auto& c : std::vector<std::shared_ptr<Window>>(children_))
      c->setFrameOrigin({c->frame_.x() + dx, c->frame_.y() + dy});
    post(WindowNotification::didMove);
  }
  updateComposition();
  if (old.size != frame.size) {
    // A move keeps children's relative places, but a new size can change which of them still fit
    // inside.
    for (auto& c : std::vector<std::shared_ptr<Window>>(children_)) c->updateComposition();
    post(WindowNotification::didResize);
  }
  if (old.size != frame.size || composited_) setNeedsDisplay();
}

void Window::center() {
  auto s = screen();
  if (!s) return;
  // Two thirds of the spare height go below the window and one third above. With 900 visible and a
  // window 300 high, 600 is spare: 300 + 100 = 400 below and 200 above.
  const Rect v = s->visibleFrame();
  const double spare = v.height() - frame_.height();
  setFrameOrigin({v.x() + (v.width() - frame_.width()) / 2, v.y() + spare / 2 + spare / 6});
}

void Window::setTitle(std::string title) {
  title_ = std::move(title);
  native_->setTitle(title_);
}

void Window::setStyleMask(unsigned mask) {
  styleMask_ = mask;
  native_->setFrameless((mask & WindowStyleMask::titled) == 0);
}

// Can still be null when there is no main screen either, so callers check.
std::shared_ptr<Screen> Window::screen() const {
  if (auto s = Screen::screenForRect(frame_)) return s;
  return Screen::mainScreen();
}

// A null view is ignored, so the content view cannot be removed this way. The parameter holds a
// reference, which keeps the view alive while it leaves its old superview.
void Window::setContentView(std::shared_ptr<View> view) {
  if (!view || view == contentView_) return;
  if (contentView_) contentView_->setWindowRecursively(nullptr);
  view->removeFromSuperview();
  view->setFrame(Rect({0, 0}, frame_.size));
  contentView_ = std::move(view);
  contentView_->setWindowRecursively(this);
  setNeedsDisplay();
}

void Window::setBackgroundColor(const Color& color) {
  background_ = color;
  setNeedsDisplay();
}

void Window::setAlphaValue(double alpha) {
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  // A composited window's own surface is hidden, so its opacity can only show in a repaint of the
  // surface it is drawn in.
  if (composited_)
    setNeedsDisplay();
  else
    native_->setOpacity(alpha_);
}

void Window::setOpaque(bool opaque) {
  opaque_ = opaque;
  setNeedsDisplay();
}

void Window::setIgnoresMouseEvents(bool ignores) {
  ignoresMouse_ = ignores;
  native_->setTransparentForInput(ignores);
}

void Window::setLevel(int level) {
  level_ = level;
  native_->setStaysOnTop(level > WindowLevel::normal);
  if (isVisible()) Application::shared().windowDidOrderFront(this);
}

void Window::performAfterFirstFrame(std::function<void()> block) {
  if (!block) return;
  if (firstFrameDrawn_) {
    dispatch::MainQueue::main().async(std::move(block));
  } else {
    afterFirstFrame_.push_back(std::move(block));
  }
}

void Window::firstFrameDrawn() {
  firstFrameDrawn_ = true;
  for (auto& block : afterFirstFrame_) dispatch::MainQueue::main().async(std::move(block));
  afterFirstFrame_.clear();
}

void Window::makeKeyAndOrderFront() {
  orderFront();
  makeKeyWindow();
  if (canBecomeMainWindow()) makeMainWindow();
}

// Brings the window on screen in whichever way composited_ calls for: by dirtying its area in the
// parent, or by showing and raising its own surface.
void Window::showNative() {
  layoutIfNeeded();
  if (composited_) {
    native_->hide();
    setNeedsDisplay();
    return;
  }
  native_->setGeometry(frame_);
  native_->show();
  native_->raise();
}

void Window::orderFront() {
  const bool wasVisible = visible_;
  visible_ = true;
  hiddenWithParent_ = false;
  // A miniaturised window is only recorded as visible; deminiaturize calls this method again to
  // show it.
  if (!miniaturized_) showNative();
  if (!wasVisible)
    setNeedsDisplay();  // its surface may hold an older picture
  else if (!dirty_.isEmpty() || !dirtyViews_.empty())
    displayWindow().scheduleDisplay();  // what waited while it was miniaturised
  Application::shared().windowDidOrderFront(this);
  // Children follow their parent so that they end up above it. One that was ordered out by itself
  // has neither flag set and stays out.
  for (auto& c : std::vector<std::shared_ptr<Window>>(children_))
    if (c->visible_ || c->hiddenWithParent_) c->orderFront();
  if (!wasVisible) setAppearance(true);
  accessibilityWindowTreeMayHaveChanged(*this);
}

void Window::orderOut() {
  if (!visible_) return;
  if (composited_) setNeedsDisplay();  // the parent shows what lay beneath
  visible_ = false;
  native_->hide();
  for (auto& c : std::vector<std::shared_ptr<Window>>(children_)) {
    if (c->visible_) {
      c->orderOut();
      // Marks the child as hidden only because of its parent, so orderFront brings it back.
      c->hiddenWithParent_ = true;
    }
  }
  Application::shared().windowDidOrderOut(this);
  setAppearance(false);
  accessibilityWindowTreeMayHaveChanged(*this);
}

void Window::performClose() {
  auto keep = weak_from_this().lock();
  if (windowShouldClose()) close();
}

void Window::close() {
  // An observer, or the removal from the parent's list, may drop the last reference; this one
  // keeps the window alive to the end of the method.
  auto keep = weak_from_this().lock();
  post(WindowNotification::willClose);
  orderOut();  // while still attached, so the key status can go back to the parent
  if (parent_) parent_->removeChildWindow(this);
}

void Window::miniaturize() {
  if (miniaturized_) return;
  // visible_ stays set meanwhile, which is how deminiaturize knows whether to show the window
  // again. Children are ordered out and flagged, so the same orderFront restores them.
  miniaturized_ = true;
  if (visible_) native_->showMinimized();
  for (auto& c : std::vector<std::shared_ptr<Window>>(children_)) {
    if (c->visible_) {
      c->orderOut();
      c->hiddenWithParent_ = true;
    }
  }
  Application::shared().windowDidOrderOut(this);
  post(WindowNotification::didMiniaturize);
}

void Window::deminiaturize() {
  if (!miniaturized_) return;
  miniaturized_ = false;
  if (visible_) {
    native_->showNormal();
    orderFront();
  }
  post(WindowNotification::didDeminiaturize);
}

int Window::windowNumberAtPoint(Point p, int below) {
  // With below 0 every window is a candidate. Otherwise windows are skipped up to and including
  // the numbered one: in the order 7, 4, 9 with below 4, only 9 is tested. An unknown number gives
  // 0.
  bool looking = below == 0;
  for (Window* w : Application::shared().orderedWindows()) {
    if (!looking) {
      looking = w->number_ == below;
      continue;
    }
    if (w->isVisible() && w->frame_.contains(p)) return w->number_;
  }
  return 0;
}

bool Window::canBecomeKeyWindow() const {
  return (styleMask_ & WindowStyleMask::titled) != 0;
}
bool Window::canBecomeMainWindow() const {
  return (styleMask_ & WindowStyleMask::titled) != 0;
}
bool Window::isKeyWindow() const {
  return Application::shared().keyWindow() == this;
}
bool Window::isMainWindow() const {
  return Application::shared().mainWindow() == this;
}

void Window::makeKeyWindow() {
  if (!canBecomeKeyWindow()) return;
  Application::shared().setKeyWindow(this);
  // A composited window's surface is hidden, so activation is asked of the surface it is drawn in.
  if (isVisible() && Application::shared().isActive()) displayWindow().native_->requestActivate();
}

void Window::makeMainWindow() {
  if (canBecomeMainWindow()) Application::shared().setMainWindow(this);
}

void Window::becomeKeyWindow() {
  post(WindowNotification::didBecomeKey);
  setNeedsDisplay();
}

void Window::resignKeyWindow() {
  post(WindowNotification::didResignKey);
  setNeedsDisplay();
}

void Window::becomeMainWindow() {
  post(WindowNotification::didBecomeMain);
}
void Window::resignMainWindow() {
  post(WindowNotification::didResignMain);
}

void Window::addChildWindow(std::shared_ptr<Window> child, WindowOrderingMode) {
  if (!child || child.get() == this) return;
  // The walk covers all ancestors, since displayWindow and this very loop climb parent_ and would
  // never end on a cycle.
  for (const Window* w = this; w; w = w->parent_)
    if (w == child.get()) return;  // would make a cycle
  if (child->parent_ == this) return;
  if (child->parent_) child->parent_->removeChildWindow(child.get());
  children_.push_back(child);
  child->parent_ = this;
  child->native_->setParent(native_.get());
  child->updateComposition();
  if (child->visible_) child->orderFront();
  accessibilityWindowTreeMayHaveChanged(*this);
}

void Window::removeChildWindow(Window* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return;
  // Erasing the entry may drop the last reference, and child is still used below.
  auto keep = *it;
  children_.erase(it);
  // Needs parent_ still set, because that is how the damage reaches the parent's surface and
  // clears the child's picture there.
  if (child->composited_ && child->visible_) child->setNeedsDisplay();
  child->parent_ = nullptr;
  child->hiddenWithParent_ = false;
  child->native_->setParent(nullptr);
  child->updateComposition();
  accessibilityWindowTreeMayHaveChanged(*this);
}

// The window whose surface shows this one. If C is composited in B and B in A, this is A; if B has
// its own surface, it is B; a window that is not composited answers itself.
Window& Window::displayWindow() {
  Window* w = this;
  while (w->composited_ && w->parent_) w = w->parent_;
  return *w;
}

// With the display window at (100, 100) and this one at (150, 130), the offset is (50, 30). It is
// zero for a window with its own surface.
Point Window::offsetInDisplayWindow() const {
  const Window* w = this;
  while (w->composited_ && w->parent_) w = w->parent_;
  return frame_.origin - w->frame_.origin;
}

void Window::updateComposition() {
  // A child reaching even slightly past its parent needs its own surface, as the parent's cannot
  // draw beyond its frame.
  const bool inside = parent_ && parent_->frame_.contains(frame_);
  if (inside == composited_) return;
  // Must come before composited_ changes: only while it is set does the damage go to the parent.
  if (composited_ && visible_) setNeedsDisplay();  // leaves the parent's surface
  composited_ = inside;
  for (auto& c : std::vector<std::shared_ptr<Window>>(children_)) c->updateComposition();
  // A window that is not showing just records the new state; showNative acts on it later.
  if (!visible_ || miniaturized_) return;
  if (composited_) {
    native_->hide();
    setNeedsDisplay();
  } else {
    showNative();
  }
}

// location is in this window's coordinates. Composited children are tried from the last, which
// lies on top; the others are passed over here. A child that ignores the mouse answers null, so
// the search goes on to what lies beneath it.
Window* Window::windowForMouseAt(Point location) {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    Window* c = it->get();
    if (!c->composited_ || !c->isVisible()) continue;
    const Point inChild = location - (c->frame_.origin - frame_.origin);
    if (!Rect({0, 0}, c->frame_.size).contains(inChild)) continue;
    if (Window* hit = c->windowForMouseAt(inChild)) return hit;
  }
  return ignoresMouse_ ? nullptr : this;
}

Point Window::convertPointToScreen(Point p) const {
  return p + frame_.origin;
}
Point Window::convertPointFromScreen(Point p) const {
  return p - frame_.origin;
}
Rect Window::convertRectToScreen(const Rect& r) const {
  return Rect(convertPointToScreen(r.origin), r.size);
}
Rect Window::convertRectFromScreen(const Rect& r) const {
  return Rect(convertPointFromScreen(r.origin), r.size);
}

Point Window::mouseLocationOutsideOfEventStream() const {
  return convertPointFromScreen(Event::mouseLocation());
}

void Window::setNeedsDisplay() {
  setNeedsDisplayInRect(Rect({0, 0}, frame_.size));
}

void Window::setNeedsDisplayInRect(const Rect& rect) {
  // Requests made during rendering are dropped, so drawing cannot schedule another paint.
  if (isRendering() || rect.isEmpty()) return;
  // Climbs one parent at a time until a window with its own surface. A rect at (5, 5) in a child
  // placed at (20, 30) in its parent becomes (25, 35) there.
  if (composited_ && parent_)
    return parent_->setNeedsDisplayInRect(
        rect.offsetBy(frame_.x() - parent_->frame_.x(), frame_.y() - parent_->frame_.y()));
  dirty_ = dirty_.unionWith(rect);
  scheduleDisplay();
}

// Only the view is noted; its extent is measured in takeDirtyRect, so moves made before the paint
// are counted. dirtyNoted_ keeps it in the list once. The list stays with this window, while the
// paint is scheduled on the one that displays it.
void Window::noteDirtyView(View& view) {
  if (isRendering()) return;
  if (!view.dirtyNoted_) {
    view.dirtyNoted_ = true;
    dirtyViews_.push_back(std::static_pointer_cast<View>(view.shared_from_this()));
  }
  displayWindow().scheduleDisplay();
}

void Window::scheduleDisplay() {
  // Many changes share one paint: the flag stays set until displayIfNeeded clears it.
  if (displayScheduled_) return;
  displayScheduled_ = true;
  native_->scheduleDisplay();
}

// Collects and empties the damage of this window and its composited children, in this window's
// coordinates.
Rect Window::takeDirtyRect() {
  Rect r = dirty_;
  dirty_ = Rect();
  auto add = [&r](const Rect& part) {
    if (!part.isEmpty()) r = r.isEmpty() ? part : r.unionWith(part);
  };
  for (auto& weak : std::exchange(dirtyViews_, {})) {
    auto view = weak.lock();
    if (!view) continue;
    // Cleared even if the view has since changed windows, or it could not be noted again.
    view->dirtyNoted_ = false;
    if (view->window() != this) continue;
    // Both places count. A 20 by 20 view moved from (10, 10) to (50, 10) dirties (10, 10) with
    // size 60 by 20. A hidden view adds only where it was last drawn.
    add(view->drawnExtent_);
    const Rect now = view->isHiddenOrHasHiddenAncestor()
                         ? Rect()
                         : view->convertRectToView(view->displayExtent(), nullptr);
    add(now);
  }
  for (auto& c : children_) {
    if (!c->composited_) continue;
    const Rect part = c->takeDirtyRect();
    if (!part.isEmpty()) add(Rect(part.origin + (c->frame_.origin - frame_.origin), part.size));
  }
  return r.intersection(Rect({0, 0}, frame_.size));
}

void Window::displayIfNeeded() {
  // Cleared before layout, so that a change made there can schedule a further paint.
  displayScheduled_ = false;
  Window& host = displayWindow();
  if (&host != this) return host.displayIfNeeded();
  if (!visible_ || miniaturized_) return;  // kept until the window shows again
  // Layout can move views and mark them dirty, so it comes before the damage is taken.
  layoutIfNeeded();
  for (auto& c : children_)
    if (c->composited_) c->layoutIfNeeded();
  const Rect dirty = takeDirtyRect();
  if (dirty.isEmpty()) return;
  native_->display(dirty);
}

void Window::invalidateCursorRectsForView(View* view) {
  if (view && view->window() == this) markCursorRectsDirty();
}

void Window::layoutIfNeeded() {
  if (contentView_) contentView_->layoutSubtreeIfNeeded();
}

std::shared_ptr<Image> Window::renderToImage() {
  layoutIfNeeded();
  auto s = screen();
  const double scale = s ? s->backingScaleFactor() : 1.0;
  return imageFromQImage(renderWindow(*this, scale), scale, "");
}

bool Window::displayToPNG(const std::string& path) {
  return renderToImage()->writePNG(path);
}

Window::ObserverToken Window::addObserver(WindowNotification n, Observer o) {
  // Tokens count up and are not handed out again, so an old token cannot remove a newer observer.
  observers_[nextToken_] = {n, std::move(o)};
  return nextToken_++;
}

void Window::removeObserver(ObserverToken token) {
  observers_.erase(token);
}

void Window::post(WindowNotification n) {
  // Observers may close the window, or add and remove observers, while this runs. The reference
  // keeps the window alive and the copy keeps the loop valid; the count check skips observers
  // removed meanwhile, and new ones wait for the next notification.
  auto keep = weak_from_this().lock();
  const auto current = observers_;
  for (const auto& [token, entry] : current)
    if (entry.first == n && observers_.count(token)) entry.second(*this);
}

void Window::setAppearance(bool appeared) {
  if (!contentView_) return;
  // Visits a view's controller before those of its subviews. setAppeared ignores a repeated state,
  // so controllers already told are not told twice.
  std::vector<View*> stack{contentView_.get()};
  while (!stack.empty()) {
    View* v = stack.back();
    stack.pop_back();
    if (v->viewController()) v->viewController()->setAppeared(appeared);
    for (auto& s : v->subviews()) stack.push_back(s.get());
  }
}

}  // namespace kit
