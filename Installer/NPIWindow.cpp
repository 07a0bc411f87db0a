#include "Installer/NPIWindow.h"

#include <algorithm>
#include <chrono>

#include "Installer/NPPopupWindow.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Kit/ClipView.h"
#include "Platform/Kit/KeyCode.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/ScrollView.h"

// Virtual calls made during the base constructor don't reach this class's setContentView, so a
// content view that already exists gets its border here.
NPIWindow::NPIWindow(const kit::Rect& contentRect, unsigned styleMask)
    : Window(contentRect, styleMask) {
  setBackgroundColor(kit::Color::whiteColor());
  setMovableByWindowBackground(true);
  applyBorder();
}

void NPIWindow::setContentView(std::shared_ptr<kit::View> view) {
  Window::setContentView(std::move(view));
  applyBorder();
}

// The content's layer draws its border above every subview, so nothing placed in the window
// hides it.
void NPIWindow::applyBorder() {
  const auto& content = contentView();
  if (!content) return;
  content->setWantsLayer(true);
  content->layer()->setBorderWidth(kBorderWidth);
  content->layer()->setBorderColor(kBorderColor);
}

NPIWindow::~NPIWindow() {
  stopFade();
  if (popupSession_) kit::Application::shared().endModalSession(popupSession_);
}

// ---- Closing ---------------------------------------------------------------------------------

bool NPIWindow::windowShouldClose() {
  if (!closeRequestHandler_) return true;
  auto handler = closeRequestHandler_;  // may replace itself
  handler();
  return false;
}

void NPIWindow::keyDown(const kit::Event& event) {
  const std::uint64_t modifiers = event.modifierFlags() & (kit::ModifierFlag::command |
                                                           kit::ModifierFlag::control |
                                                           kit::ModifierFlag::option |
                                                           kit::ModifierFlag::shift);
  if (event.keyCode() == kit::KeyCode::f4 && modifiers == kit::ModifierFlag::option) {
    performClose();
    return;
  }
  Window::keyDown(event);
}

// ---- Focus -----------------------------------------------------------------------------------

bool NPIWindow::hasOpenPopupWindow() const {
  for (const auto& child : childWindows()) {
    if (dynamic_cast<NPPopupWindow*>(child.get())) return true;
  }
  return false;
}

bool NPIWindow::mayTakeFocus(const kit::View& view) const {
  const auto& content = contentView();
  // The frame is given in the superview's coordinates, so it is converted before being compared
  // with the content's bounds. Without a content view both rectangles stay empty and the focus is
  // refused. A control scrolled partly out of sight still passes, because its intersection isn't
  // empty.
  const kit::Rect frame =
      content ? content->convertRectFromView(view.frame(), view.superview()) : kit::Rect();
  const kit::Rect visible = content ? frame.intersection(content->bounds()) : kit::Rect();
  // A control inside a hidden container is as hidden as the container.
  return !frame.isZero() && !view.isHiddenOrHasHiddenAncestor() && !visible.isZero();
}

bool NPIWindow::makeFirstResponder(kit::Responder* responder) {
  if (hasOpenPopupWindow()) return false;
  // Null and responders that aren't views skip the visibility test, which is how beginPopupView
  // can clear the focus.
  if (auto* view = dynamic_cast<kit::View*>(responder)) {
    if (!mayTakeFocus(*view)) return false;
  }
  // Read before the base call, which may change it; the comparison below needs the old responder.
  kit::Responder* previous = firstResponder();
  const bool result = Window::makeFirstResponder(responder);
  const bool scrolling = dynamic_cast<kit::ScrollView*>(responder) != nullptr ||
                         dynamic_cast<kit::ClipView*>(responder) != nullptr;
  if (responder && responder != previous && !scrolling)
    foundation::NotificationCenter::defaultCenter().post(kFirstResponderChangedNotification);
  return result;
}

// ---- Popups ----------------------------------------------------------------------------------

kit::Point NPIWindow::popupOrigin(kit::Size content, kit::Size popup) {
  // Content of 800 x 600 and a popup of 400 x 200 give (200, 200). A popup larger than the content
  // gets a negative origin and sticks out equally on both sides.
  return {(content.width - popup.width) / 2, (content.height - popup.height) / 2};
}

void NPIWindow::beginPopupView(std::shared_ptr<kit::View> view, PopupCompletionHandler handler) {
  // Only the first popup of a run records the focus, since for later ones it has already been
  // cleared. popupView_ is still set while a completion handler runs, so a popup begun there keeps
  // the original record. The window itself as first responder counts as no control.
  if (!popupView_ && waiting_.empty()) {
    kit::Responder* focused = firstResponder();
    focusBeforePopups_ =
        focused && focused != this ? focused->weak_from_this() : std::weak_ptr<kit::Responder>();
  }
  makeFirstResponder(nullptr);
  waiting_.push_back({std::move(view), std::move(handler)});
  scheduleAdmission();
}

void NPIWindow::scheduleAdmission() {
  // At most one admission block is queued at a time. A call made while a popup is open does
  // nothing; endPopupView calls again once popupView_ is cleared.
  if (admissionScheduled_ || popupView_ || waiting_.empty()) return;
  admissionScheduled_ = true;
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  // The block holds the window weakly, so a queued admission neither keeps it alive nor touches it
  // after destruction.
  dispatch::MainQueue::main().async([weak] {
    if (auto self = std::static_pointer_cast<NPIWindow>(weak.lock())) self->admitNextPopup();
  });
}

void NPIWindow::admitNextPopup() {
  // Cleared before the early return, otherwise scheduleAdmission would refuse every later request.
  admissionScheduled_ = false;
  if (popupView_ || waiting_.empty()) return;
  PendingPopup next = std::move(waiting_.front());
  waiting_.pop_front();
  openPopup(std::move(next));
}

void NPIWindow::openPopup(PendingPopup popup) {
  popupCompletionHandler_ = std::move(popup.handler);

  popupWindow_ = std::make_shared<NPPopupWindow>(frame(), styleMask());
  popupWindow_->setBackgroundColor(kit::Color::clearColor());
  popupWindow_->setAlphaValue(1.0);
  popupWindow_->setOpaque(false);

  popupView_ = std::move(popup.view);
  // The window is the mask's delegate without being owned by it.
  composePopup(*popupWindow_->contentView(), popupView_,
               std::shared_ptr<NPMaskViewDelegate>(
                   std::static_pointer_cast<NPIWindow>(shared_from_this()), this));
  // Composed and fading before it shows: whatever reacts to the popup's appearing (the card
  // takes the focus, the screen pictures wait for the fade) sees it complete and fading.
  startFade();
  popupWindow_->makeKeyAndOrderFront();
  addChildWindow(popupWindow_, kit::WindowOrderingMode::above);
  popupSession_ = kit::Application::shared().beginModalSessionForWindow(popupWindow_);
}

// ---- Fade ------------------------------------------------------------------------------------

namespace {

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr double kFadeFrameSeconds = 1.0 / 60;

// The mask and the popup view: the popup window's content holds them, mask first.
void setPopupLevel(kit::Window& popupWindow, double level) {
  for (const auto& view : popupWindow.contentView()->subviews())
    if (view->layer()) view->layer()->setOpacity(float(level));
}

}  // namespace

double NPIWindow::popupFadeLevel(double elapsedSeconds) {
  const double t = std::clamp((elapsedSeconds + kFadeFrameSeconds) / kPopupFadeSeconds, 0.0, 1.0);
  return 1 - (1 - t) * (1 - t);
}

// Runs in the modal session's mode as well: the popup's session starts together with the fade.
void NPIWindow::startFade() {
  stopFade();
  if (!popupWindow_) return;
  fadeStartedAt_ = monotonicSeconds();
  setPopupLevel(*popupWindow_, popupFadeLevel(0));
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  fadeTimer_ = kit::Timer::timer(kFadeFrameSeconds, true, [weak](kit::Timer&) {
    if (auto self = std::static_pointer_cast<NPIWindow>(weak.lock())) self->stepFade();
  });
  fadeTimer_->addToRunLoop(kit::RunLoopMode::defaultMode);
  fadeTimer_->addToRunLoop(kit::RunLoopMode::modalPanel);
}

void NPIWindow::stepFade() {
  if (!popupWindow_) return stopFade();
  const double level = popupFadeLevel(monotonicSeconds() - fadeStartedAt_);
  setPopupLevel(*popupWindow_, level);
  if (level < 1) return;
  stopFade();
  if (popupDidSettle_) {
    auto settled = popupDidSettle_;
    settled();
  }
}

void NPIWindow::stopFade() {
  if (fadeTimer_) fadeTimer_->invalidate();
  fadeTimer_.reset();
}

void NPIWindow::composePopup(kit::View& content, const std::shared_ptr<kit::View>& view,
                             std::weak_ptr<NPMaskViewDelegate> delegate) {
  auto mask = std::make_shared<NPMaskView>(content.bounds());
  mask->setWantsLayer(true);
  mask->layer()->setBackgroundColor(kit::Color{0, 0, 0, kMaskDimming});
  mask->setDelegate(std::move(delegate));
  content.addSubview(mask);

  view->setWantsLayer(true);
  view->layer()->setCornerRadius(kPopupCornerRadius);
  // Cast onto the mask inside the window: it shows on a desktop without a compositor too.
  view->layer()->setShadowColor(kit::Color::blackColor());
  view->layer()->setShadowOpacity(float(kPopupShadowOpacity));
  view->layer()->setShadowRadius(kPopupShadowRadius);
  view->layer()->setShadowOffset({0, -kPopupShadowDrop});
  view->layer()->setShadowPath(
      kit::BezierPath::roundedRect(view->bounds(), kPopupCornerRadius, kPopupCornerRadius));
  view->setFrameOrigin(popupOrigin(content.bounds().size, view->frame().size));
  content.addSubview(view);
}

void NPIWindow::endPopupView(const kit::View* view) {
  endPopupView(view, foundation::Dictionary());
}

void NPIWindow::endPopupView(const kit::View* view, const foundation::Dictionary& userInfo) {
  if (!view || view != popupView_.get()) return;
  stopFade();
  kit::Application::shared().endModalSession(popupSession_);
  popupSession_ = 0;
  if (popupCompletionHandler_) {
    auto handler = std::move(popupCompletionHandler_);
    popupCompletionHandler_ = nullptr;
    handler(userInfo);
  }
  if (popupWindow_) {
    removeChildWindow(popupWindow_.get());
    popupWindow_->close();
    popupWindow_.reset();
  }
  popupView_.reset();
  if (waiting_.empty()) restoreFocusAfterPopups();
  scheduleAdmission();
}

// The control that had the focus before the first popup gets it back once the last one has
// ended, so the keyboard carries on where it was (space on cancel asks again). It is the same
// control as before, not a new one: nothing is reported, and the license links' walk stays where
// it stood. A control that has left the window or been hidden meanwhile stays unfocused.
void NPIWindow::restoreFocusAfterPopups() {
  auto focused = focusBeforePopups_.lock();
  focusBeforePopups_.reset();
  auto* view = dynamic_cast<kit::View*>(focused.get());
  if (!view || view->window() != this || !mayTakeFocus(*view)) return;
  // The qualified call bypasses this class's override, which would post the notification.
  Window::makeFirstResponder(view);
}

void NPIWindow::maskViewDidClick(NPMaskView&) {}
