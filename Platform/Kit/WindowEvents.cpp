// Event dispatch of a window: presses to the deepest view under the pointer (and the drags and
// release to that same view), moves to the tracking areas, the pointer's shape from the cursor
// rectangles, keys to the first responder, window dragging by the background, and the Tab
// key-view loop.
#include <algorithm>

#include "Platform/Kit/Application.h"
#include "Platform/Kit/Internal/EventState.h"
#include "Platform/Kit/Internal/NativeSurface.h"
#include "Platform/Kit/TrackingArea.h"
#include "Platform/Kit/Window.h"

namespace kit {

namespace {

// Every view of the tree under root, superviews before their subviews (drawing order).
void collect(View* root, std::vector<View*>& out) {
  // The raw pointers own nothing, so a caller that runs view code while walking the list has to
  // hold the views itself.
  out.push_back(root);
  for (auto& s : root->subviews()) collect(s.get(), out);
}

bool areaActive(const TrackingArea& area, const View& view, const Window& window) {
  const auto o = area.options();
  return (o & TrackingOption::activeAlways) ||
         ((o & TrackingOption::activeInKeyWindow) && window.isKeyWindow()) ||
         ((o & TrackingOption::activeInActiveApp) && Application::shared().isActive()) ||
         ((o & TrackingOption::activeWhenFirstResponder) && window.firstResponder() == &view);
}

// Works in window coordinates: the rectangle, or the view's visible part when inVisibleRect is
// set, is converted from the view's own. A point outside the window's bounds is never inside, even
// for an area that reaches past the edge. Overlapping views are not considered, so an area covered
// by another view still counts.
bool pointerIn(const TrackingArea& area, const View& view, const Window& window, Point location) {
  if (view.isHiddenOrHasHiddenAncestor() || !areaActive(area, view, window)) return false;
  const Rect r =
      (area.options() & TrackingOption::inVisibleRect) ? view.visibleRect() : area.rect();
  if (!Rect({0, 0}, window.frame().size).contains(location)) return false;
  return view.convertRectToView(r, nullptr).contains(location);
}

}  // namespace

void Window::sendEvent(const Event& incoming) {
  auto keep = weak_from_this().lock();
  Event event = incoming;
  event.setWindow(this);
  const bool press = event.type() == EventType::leftMouseDown ||
                     event.type() == EventType::leftMouseUp ||
                     event.type() == EventType::leftMouseDragged ||
                     event.type() == EventType::scrollWheel || event.isKeyEvent();
  if (press && !Application::shared().windowReceivesInput(this)) return;
  // Restored afterwards: a window may dispatch an event while handling another one.
  struct Current {
    const Event*& slot;
    const Event* saved;
    Current(const Event*& s, const Event* e) : slot(s), saved(s) { slot = e; }
    ~Current() { slot = saved; }
  } current(Application::shared().currentEvent_, &event);

  if (event.isMouseEvent()) {
    // Tracking areas made now (views rebuild theirs lazily) start from where the pointer was
    // before this event, so that this very move can report the entry.
    refreshViewState();
    const Point screen = event.screenLocation() ? *event.screenLocation()
                                                : convertPointToScreen(event.locationInWindow());
    recordMouseLocation(screen);
    if (pointerWindow_ && pointerWindow_ != this) pointerWindow_->exitAllTrackingAreas(event);
    pointerWindow_ = this;
  }

  switch (event.type()) {
    case EventType::leftMouseDown: {
      updateTracking(event, false);
      updateCursor(event.locationInWindow());
      View* hit = contentView_ ? contentView_->hitTest(event.locationInWindow()) : nullptr;
      if (!isKeyWindow() && canBecomeKeyWindow()) {
        makeKeyWindow();
        if (canBecomeMainWindow()) makeMainWindow();
      }
      auto target = hit ? std::static_pointer_cast<View>(hit->shared_from_this()) : nullptr;
      mouseDownView_ = target;
      dragging_ = true;
      draggingWindow_ = target && isMovableByWindowBackground() && target->mouseDownCanMoveWindow();
      dragStartScreen_ = Event::mouseLocation();
      dragStartOrigin_ = frame_.origin;
      if (target) target->mouseDown(event);
      break;
    }
    case EventType::leftMouseDragged:
      if (draggingWindow_) {
        dragWindow();
      } else if (auto target = mouseDownView_.lock()) {
        target->mouseDragged(event);
      }
      updateTracking(event, true);
      break;
    case EventType::leftMouseUp: {
      auto target = mouseDownView_.lock();
      mouseDownView_.reset();
      dragging_ = false;
      draggingWindow_ = false;
      if (target) target->mouseUp(event);
      updateTracking(event, false);
      updateCursor(event.locationInWindow());
      break;
    }
    case EventType::mouseMoved:
      updateTracking(event, dragging_);
      updateCursor(event.locationInWindow());
      break;
    case EventType::scrollWheel:
      if (View* hit = contentView_ ? contentView_->hitTest(event.locationInWindow()) : nullptr) {
        auto target = hit->shared_from_this();
        target->scrollWheel(event);
      }
      break;
    case EventType::keyDown:
    case EventType::keyUp: {
      // A view's key equivalent (the default button's Return) goes before the focused view.
      if (event.type() == EventType::keyDown && contentView_ &&
          contentView_->performKeyEquivalent(event))
        break;
      Responder* r = firstResponder();
      auto target = r->weak_from_this().lock();
      if (event.type() == EventType::keyDown)
        r->keyDown(event);
      else
        r->keyUp(event);
      break;
    }
    case EventType::mouseEntered:
    case EventType::mouseExited:
      break;  // made by the window itself from moves
  }
}

void Window::dragWindow() {
  const Point now = Event::mouseLocation();
  // Measured from the start of the drag, so steps do not accumulate errors. With the press at
  // (500, 400), the origin at (100, 100) and the pointer now at (530, 390), the origin becomes
  // (130, 90).
  setFrameOrigin({dragStartOrigin_.x + now.x - dragStartScreen_.x,
                  dragStartOrigin_.y + now.y - dragStartScreen_.y});
}

void Window::refreshViewState() {
  if (!contentView_ || (!trackingDirty_ && !cursorRectsDirty_)) return;
  std::vector<View*> views;
  collect(contentView_.get(), views);
  // Views may rearrange the tree while rebuilding; these references keep every collected pointer
  // valid through both loops.
  std::vector<std::shared_ptr<Responder>> alive;
  for (View* v : views) alive.push_back(v->shared_from_this());
  // While this is set the mark functions do nothing, so a view that changes its areas during its
  // own rebuild does not cause another rebuild at the next event.
  refreshing_ = true;
  if (trackingDirty_)
    for (View* v : views) v->updateTrackingAreas();
  if (cursorRectsDirty_) {
    for (View* v : views) {
      // Emptied first, because the view claims all its rectangles again and the old ones would
      // otherwise pile up.
      v->cursorRects_.clear();
      v->resetCursorRects();
    }
  }
  refreshing_ = false;
  trackingDirty_ = cursorRectsDirty_ = false;
}

// Gives a new area its starting state once, without sending an event. If the pointer already rests
// in it, the first report is the exit; if the pointer is in another window, it starts outside.
void Window::placeTrackingArea(View& view, TrackingArea& area) {
  if (area.placed_) return;
  area.placed_ = true;
  if (!(area.options() & TrackingOption::assumeInside))
    area.inside_ =
        pointerWindow_ == this && pointerIn(area, view, *this, mouseLocationOutsideOfEventStream());
}

void Window::updateTracking(const Event& cause, bool dragging) {
  refreshViewState();
  if (!contentView_) return;
  std::vector<View*> views;
  collect(contentView_.get(), views);
  struct Delivery {
    std::shared_ptr<Responder> owner;
    Event event;
  };
  // Deliveries are gathered first and sent after the loops, so handlers can change views and areas
  // freely. Each holds its owner strongly until it has been told.
  std::vector<Delivery> exits, enters, moves;
  const Point location = cause.locationInWindow();
  for (View* view : views) {
    for (const auto& area : view->trackingAreas()) {
      if (!area->placed_) placeTrackingArea(*view, *area);
      const bool inside = pointerIn(*area, *view, *this, location);
      // An area that does not report during drags keeps its old state too, which leaves the
      // difference to be found after the release.
      const bool reports = !dragging || (area->options() & TrackingOption::enabledDuringMouseDrag);
      if (reports && inside != area->inside_) {
        area->inside_ = inside;
        if (auto owner = area->owner();
            owner && (area->options() & TrackingOption::mouseEnteredAndExited))
          (inside ? enters : exits)
              .push_back(
                  {owner, inside ? Event::entered(cause, area) : Event::exited(cause, area)});
      }
      if (inside && cause.type() == EventType::mouseMoved &&
          (area->options() & TrackingOption::mouseMoved))
        if (auto owner = area->owner()) moves.push_back({owner, cause});
    }
  }
  // Going from one area to its neighbour gives the exit, then the entry, then the move.
  for (auto& d : exits) d.owner->mouseExited(d.event);
  for (auto& d : enters) d.owner->mouseEntered(d.event);
  for (auto& d : moves) d.owner->mouseMoved(d.event);
}

void Window::exitAllTrackingAreas(const Event& cause) {
  // Cleared before the exits go out, so an area placed by one of those handlers starts outside.
  if (pointerWindow_ == this) pointerWindow_ = nullptr;
  if (!contentView_) return;
  std::vector<View*> views;
  collect(contentView_.get(), views);
  std::vector<std::pair<std::shared_ptr<Responder>, Event>> exits;
  for (View* view : views) {
    for (const auto& area : view->trackingAreas()) {
      if (!area->inside_) continue;
      area->inside_ = false;
      if (auto owner = area->owner();
          owner && (area->options() & TrackingOption::mouseEnteredAndExited))
        exits.emplace_back(owner, Event::exited(cause, area));
    }
  }
  for (auto& [owner, event] : exits) owner->mouseExited(event);
  cursor_ = Cursor::arrow;
}

void Window::updateCursor(Point location) {
  refreshViewState();
  if (!contentView_) return;
  std::vector<View*> views;
  collect(contentView_.get(), views);
  Cursor shape = Cursor::arrow;
  // Backwards through drawing order, the topmost view comes first, and within a view the rectangle
  // added last wins. Views without cursor rectangles are passed over, so one beneath them can
  // still set the shape.
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    View* v = *it;
    if (v->isHiddenOrHasHiddenAncestor() || v->cursorRects().empty()) continue;
    const Rect visible = v->convertRectToView(v->visibleRect(), nullptr);
    const auto found =
        std::find_if(v->cursorRects().rbegin(), v->cursorRects().rend(), [&](auto& c) {
          return v->convertRectToView(c.rect, nullptr).intersection(visible).contains(location);
        });
    if (found != v->cursorRects().rend()) {
      shape = found->cursor;
      break;
    }
  }
  if (shape != cursor_) {
    cursor_ = shape;
    // The surface is the displaying window's, since a child drawn into its parent has no native
    // window of its own.
    displayWindow().native_->setCursor(shape);
  }
}

Responder* Window::firstResponder() const {
  if (firstResponderIsWindow_) return const_cast<Window*>(this);
  // A responder destroyed while it had the focus leaves an expired reference, and the focus falls
  // back to the window; the answer is never null.
  if (auto r = firstResponder_.lock()) return r.get();
  return const_cast<Window*>(this);
}

bool Window::makeFirstResponder(Responder* responder) {
  if (!responder) responder = this;
  Responder* current = firstResponder();
  if (responder == current) return true;
  if (auto* view = dynamic_cast<View*>(responder); view && view->window() != this) return false;
  if (responder != this && !responder->acceptsFirstResponder()) return false;
  if (current != this && !current->resignFirstResponder()) return false;
  // The checks above leave the focus untouched when they refuse. From here the window holds it, so
  // during becomeFirstResponder() firstResponder() answers the window, and the new responder is
  // recorded only once it accepts.
  firstResponderIsWindow_ = true;
  firstResponder_.reset();
  if (responder == this) return true;
  if (!responder->becomeFirstResponder()) return false;
  firstResponderIsWindow_ = false;
  firstResponder_ = responder->weak_from_this();
  if (auto* view = dynamic_cast<View*>(responder); view && view->isAccessibilityElement())
    accessibilityPostNotification(*view, AccessibilityNotification::focusedElementChanged);
  return true;
}

// Takes the focus and any pending press from the view without asking it to resign.
void Window::forgetView(const View* view) {
  if (!firstResponderIsWindow_ && firstResponder_.lock().get() == view) {
    firstResponderIsWindow_ = true;
    firstResponder_.reset();
  }
  if (mouseDownView_.lock().get() == view) mouseDownView_.reset();
}

std::vector<View*> Window::keyViewLoop() const {
  std::vector<View*> views;
  if (contentView_) collect(contentView_.get(), views);
  std::vector<std::pair<Rect, View*>> loop;
  for (View* v : views)
    if (v->acceptsFirstResponder()) loop.push_back({v->convertRectToView(v->bounds(), nullptr), v});
  std::stable_sort(loop.begin(), loop.end(), [](const auto& a, const auto& b) {
    // Y grows upwards, so the larger top edge comes first. Tops must match exactly to count as one
    // row: 90.5 precedes 90 whatever their left edges. Full ties keep tree order.
    if (a.first.maxY() != b.first.maxY()) return a.first.maxY() > b.first.maxY();
    return a.first.minX() < b.first.minX();
  });
  std::vector<View*> out;
  for (auto& [rect, v] : loop) out.push_back(v);
  return out;
}

namespace {

void selectKeyView(Window& window, int step) {
  const std::vector<View*> loop = window.keyViewLoop();
  if (loop.empty()) return;
  const int n = int(loop.size());
  const auto at = std::find(loop.begin(), loop.end(), window.firstResponder());
  // Without a focused view in the loop, the start lies just outside it. With three views, forward
  // starts at -1 and tries 0 first, backward starts at 3 and tries 2. From 0, a step back gives
  // -1, which wraps to 2.
  int start = at == loop.end() ? (step > 0 ? -1 : n) : int(at - loop.begin());
  for (int k = 1; k <= n; ++k) {
    View* candidate = loop[std::size_t(((start + step * k) % n + n) % n)];
    // Back at the focused view after a full circle: no other view can take the focus.
    if (candidate == window.firstResponder()) return;
    if (candidate->canBecomeKeyView()) {
      window.makeFirstResponder(candidate);
      return;
    }
  }
}

}  // namespace

void Window::selectNextKeyView() {
  selectKeyView(*this, 1);
}
void Window::selectPreviousKeyView() {
  selectKeyView(*this, -1);
}

void Window::keyDown(const Event& event) {
  // Other keys end here and are not passed on.
  if (event.keyCode() != KeyCode::tab) return;
  if (event.modifierFlags() & ModifierFlag::shift)
    selectPreviousKeyView();
  else
    selectNextKeyView();
}

}  // namespace kit
