#include "Core/View/ToolTip/NPToolTip.h"

#include <algorithm>

#include "Core/View/NPIFont.h"
#include "Core/View/ToolTip/NPToolTipPlacement.h"
#include "Core/View/ToolTip/NPToolTipText.h"
#include "Core/View/ToolTip/NPToolTipWindow.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Screen.h"
#include "Platform/Kit/TextView.h"

std::shared_ptr<NPToolTip> NPToolTip::initWithToolTip(const std::optional<std::string>& text) {
  return initWithToolTip(text, 2);
}

std::shared_ptr<NPToolTip> NPToolTip::initWithToolTip(const std::optional<std::string>& text,
                                                      long alignment) {
  if (!text) return nullptr;
  kit::ParagraphStyle paragraph;
  paragraph.alignment = static_cast<kit::TextAlignment>(alignment);
  paragraph.lineBreakMode = kit::LineBreakMode::byWordWrapping;
  paragraph.lineSpacing = 5;
  kit::TextAttributes attributes;
  attributes.font = NPIFont::regular12();
  attributes.foregroundColor = kit::Color::blackColor();
  attributes.paragraphStyle = paragraph;
  return withText(NPToolTipAttributedText(*text, attributes, NPIFont::bold12()), paragraph);
}

std::shared_ptr<NPToolTip> NPToolTip::initWithAttributedToolTip(
    const std::optional<kit::AttributedString>& text) {
  if (!text) return nullptr;
  // The style of the first character becomes the text view's default; a text that carries none
  // there gets a plain ParagraphStyle.
  const auto first = text->attributesAt(0).paragraphStyle;
  return withText(*text, first.value_or(kit::ParagraphStyle{}));
}

std::shared_ptr<NPToolTip> NPToolTip::withText(const kit::AttributedString& text,
                                               const kit::ParagraphStyle& paragraph) {
  // A text 100 points wide gets a 110-point column and a content view 116 wide; one 400 wide is
  // held to 250 and wraps. The height is therefore measured at the final column width.
  const double tw = std::min(kMaxTextWidth, text.size().width + 10);
  const double th = kit::TextView::usedRectForText(text, tw).height();
  auto content = std::make_shared<kit::View>(kit::Rect(0, 0, tw + 6, th + 20));
  auto textView = std::make_shared<kit::TextView>(kit::Rect(3, 10, tw, th));
  textView->setSelectable(false);
  textView->setDrawsBackground(false);
  textView->setBackgroundColor(kit::Color::clearColor());
  textView->setDefaultParagraphStyle(paragraph);
  textView->textStorage().setAttributedString(text);
  content->addSubview(textView);
  // The constructor is private, which rules out make_shared. The shared pointer must exist before
  // observe, which takes weak_from_this.
  std::shared_ptr<NPToolTip> tip(new NPToolTip());
  tip->makeWindow(content);
  tip->observe();
  return tip;
}

std::shared_ptr<NPToolTip> NPToolTip::initWithContentView(std::shared_ptr<kit::View> view) {
  if (!view) return nullptr;
  std::shared_ptr<NPToolTip> tip(new NPToolTip());
  tip->makeWindow(view);
  auto frameView = tip->window_->toolTipContentView();
  // The colours, shadow and arrow width do not enter the conversion between frame and content, so
  // they go straight to the view. Border and margin do, and go through the window.
  frameView->setBackgroundColor(kit::Color::whiteColor());
  frameView->setShadowColor(kit::Color{0, 0, 0, 0.24});
  frameView->setShadowOffset({2, -4});
  frameView->setShadowBlurRadius(4);
  frameView->setBorderColor(kit::Color{0, 0, 0, 0.06});
  frameView->setArrowWidth(28);
  tip->window_->setArrowHeight(14);
  tip->window_->setBorderWidth(1);
  tip->window_->setViewMargin(8);
  tip->observe();
  return tip;
}

NPToolTip::~NPToolTip() {
  // Observers go first, so that closing the window below no longer calls back into an object being
  // destroyed.
  stopObserving();
  if (window_) {
    if (auto* parent = window_->parentWindow()) parent->removeChildWindow(window_.get());
    if (window_->isVisible()) window_->orderOut();
    window_->close();
  }
}

void NPToolTip::makeWindow(std::shared_ptr<kit::View> content) {
  window_ = std::make_shared<NPToolTipWindow>(content->frame());
  window_->setToolTipContentView(std::move(content));
}

void NPToolTip::observe() {
  // The window is owned by this object and stores the callback; a strong pointer in it would form
  // a cycle and keep both alive for good.
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  auto closer = [weak] {
    if (auto self = std::static_pointer_cast<NPToolTip>(weak.lock())) self->closeToolTip();
  };
  windowTokens_.push_back(window_->addObserver(kit::WindowNotification::didResignKey,
                                               [closer](kit::Window&) { closer(); }));
  windowTokens_.push_back(window_->addObserver(kit::WindowNotification::willClose,
                                               [closer](kit::Window&) { closer(); }));
  appTokens_.push_back(kit::Application::shared().addObserver(
      kit::ApplicationNotification::didResignActive, closer));
}

void NPToolTip::stopObserving() {
  for (auto t : windowTokens_) window_->removeObserver(t);
  windowTokens_.clear();
  for (auto t : appTokens_) kit::Application::shared().removeObserver(t);
  appTokens_.clear();
  // parent_ is a raw pointer, so it is followed only while parentAlive_ shows that the window
  // still exists.
  if (parentToken_ && !parentAlive_.expired()) parent_->removeObserver(parentToken_);
  parentToken_ = 0;
  parent_ = nullptr;
}

void NPToolTip::setOffset(double offset) {
  offset_ = offset;
  window_->setOffset(offset);
}

namespace {

NPToolTipPlacementInput placementInput(kit::Window* window, kit::Point p, kit::Size size) {
  NPToolTipPlacementInput in;
  // Without a window, or with one that is on no screen, the main screen's visible frame is used; a
  // point given without a window is taken as a screen point already.
  auto screen = window && window->screen() ? window->screen() : kit::Screen::mainScreen();
  if (screen) in.screenVisibleFrame = screen->visibleFrame();
  in.point = window ? window->convertPointToScreen(p) : p;
  if (window) in.windowFrame = window->frame();
  in.toolTipSize = size;
  return in;
}

}  // namespace

unsigned long NPToolTip::bestPositionInWindow(kit::Window* window, kit::Point p) {
  const auto placement =
      NPBestVerticalToolTipPosition(placementInput(window, p, window_->frame().size));
  // The arrow offset is set here, before the caller applies the returned position; when the
  // placement gives none, the window keeps its earlier offset.
  if (placement.arrowOffset) window_->setArrowOffset(*placement.arrowOffset);
  return placement.position;
}

unsigned long NPToolTip::bestHorizontalPositionInWindow(kit::Window* window, kit::Point p) {
  const auto placement =
      NPBestHorizontalToolTipPosition(placementInput(window, p, window_->frame().size));
  if (placement.arrowOffset) window_->setArrowOffset(*placement.arrowOffset);
  return placement.position;
}

void NPToolTip::closeOtherToolTipWindows() {
  // Every other tooltip window that is on the screen or attached: at most one tooltip shows.
  std::vector<std::shared_ptr<NPToolTipWindow>> others;
  for (auto& w : kit::Application::shared().windows()) {
    auto tipWindow = std::dynamic_pointer_cast<NPToolTipWindow>(w);
    // Recognised by window type, so tooltips owned by unrelated callers are found too. They are
    // gathered first and closed afterwards, so that closing cannot disturb the walk over the
    // application's windows.
    if (tipWindow && tipWindow != window_ && (tipWindow->isVisible() || tipWindow->parentWindow()))
      others.push_back(tipWindow);
  }
  if (others.empty()) return;
  NPLogInfo("%@", kOtherToolTipsLog);
  for (auto& w : others) {
    if (w->isVisible()) w->orderOut();
    if (auto* parent = w->parentWindow()) parent->removeChildWindow(w.get());
    w->close();
  }
}

void NPToolTip::attach(kit::Window* window) {
  // Holds the caller's window until this function returns.
  auto keep = window->weak_from_this().lock();
  auto self = std::static_pointer_cast<kit::Window>(window_);
  window->addChildWindow(self, kit::WindowOrderingMode::above);
  // The tooltip explains this window: when it stops being the key window, the tooltip goes.
  if (parent_ != window) {
    if (parentToken_ && !parentAlive_.expired()) parent_->removeObserver(parentToken_);
    std::weak_ptr<kit::Responder> weak = weak_from_this();
    parentToken_ = window->addObserver(kit::WindowNotification::didResignKey, [weak](kit::Window&) {
      // Judged once the key window has settled: the focus moving into the tooltip itself (a
      // click on it, a discovery tooltip) keeps it.
      dispatch::MainQueue::main().async([weak] {
        auto tip = std::static_pointer_cast<NPToolTip>(weak.lock());
        // By the time this queued block runs, the tooltip or its parent may be gone, so both are
        // looked up again.
        if (!tip || !tip->parent_ || tip->parentAlive_.expired()) return;
        if (tip->parent_->isKeyWindow() || tip->window_->isKeyWindow()) return;
        tip->closeToolTip();
      });
    });
    parent_ = window;
    parentAlive_ = window->weak_from_this();
  }
}

void NPToolTip::displayToolTipInWindow(kit::Window* window, kit::Point p) {
  if (!window || window_->isVisible()) return;
  closeOtherToolTipWindows();
  window_->setToolTipPosition(bestPositionInWindow(window, p));
  // Read after the position is set, because the anchor depends on which side carries the arrow.
  const kit::Point a = window_->toolTipContentView()->anchorPoint();
  const NPToolTipSide side = NPToolTipSideOf(window_->toolTipPosition());
  double y = p.y + window->frame().y();
  // With the spot at screen height 500 and an offset of 4, a bottom arrow with a.y = 9 gives an
  // origin of 495 and a tip at 504; a top arrow with a.y = 60 gives 436 and a tip at 496.
  if (side == NPToolTipSide::bottom)
    y -= a.y - offset_;
  else if (side == NPToolTipSide::top)
    y -= a.y + offset_;
  window_->setFrameOrigin({p.x + window->frame().x() - a.x, y});
  // A hover tooltip never takes the pointer: its window reaches over the spot it explains (the
  // gap and the margin lie between the tip and its edge), and the pointer resting on that spot
  // must stay there.
  window_->setIgnoresMouseEvents(true);
  attach(window);
  window_->orderFront();
}

void NPToolTip::displayDiscoveryTooltip(kit::Window* window, kit::Point p) {
  if (!window || window_->isVisible()) return;
  closeOtherToolTipWindows();
  window_->setToolTipPosition(bestHorizontalPositionInWindow(window, p));
  const kit::Point a = window_->toolTipContentView()->anchorPoint();
  const NPToolTipSide side = NPToolTipSideOf(window_->toolTipPosition());
  const kit::Rect wf = window->frame();
  const double x =
      side == NPToolTipSide::left ? wf.x() + wf.width() - p.x - a.x : wf.x() + p.x - a.x;
  window_->setFrameOrigin({x, p.y + wf.y() - a.y});
  // Set on every showing, since the same tooltip may earlier have been shown as a hover tooltip
  // that ignores the mouse.
  window_->setIgnoresMouseEvents(false);
  // Attached before it takes the key status: the parent's resign notice then queues a check that
  // finds the tooltip key and leaves it open.
  attach(window);
  window_->makeKeyAndOrderFront();
}

// Leaves out close(), so handling willClose here does not start another close. Each step tests the
// present state, so a second call, as when one dismissal sends several notifications, finds
// nothing left to do.
void NPToolTip::closeToolTip(const void*) {
  if (!window_) return;
  if (auto* parent = window_->parentWindow()) parent->removeChildWindow(window_.get());
  if (window_->isVisible()) window_->orderOut();
}
