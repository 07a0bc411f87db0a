#include "Core/View/NPButton.h"

#include <cstdio>

#include "Core/View/NPFocusRing.h"
#include "Core/View/NPIFont.h"
#include "Core/View/ToolTip/NPToolTip.h"
#include "Core/View/ToolTip/NPToolTipWindow.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/AttributedString.h"
#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/Timer.h"
#include "Platform/Kit/TrackingArea.h"
#include "Platform/Kit/Window.h"

namespace {

using namespace NPButtonState;

std::string describe(const kit::View* view) {
  if (!view) return "(null)";
  char text[64];
  // snprintf cuts the text at 63 characters, so a long class name is shortened, not written past
  // the buffer.
  std::snprintf(text, sizeof text, "<%s: %p>",
                dynamic_cast<const NPButton*>(view)
                    ? static_cast<const NPButton*>(view)->className()
                    : "View",
                static_cast<const void*>(view));
  return text;
}

}  // namespace

NPButton::NPButton(const kit::Rect& frame) : kit::Button(frame) {
  configure();
}

NPButton::NPButton(const NPCoder& coder) : kit::Button(coder.frame) {
  configure();
  setTransparent(false);
  setFocusRingType(kit::FocusRingType::none);
}

NPButton::~NPButton() {
  // The timer's closure holds only a weak reference, but invalidating it here spares the run loop
  // a pointless firing.
  stopToolTipTimer();
  if (shownToolTip_) shownToolTip_->closeToolTip(this);
}

void NPButton::configure() {
  setButtonType(kit::ButtonType::momentaryChange);
  setBezelStyle(kit::BezelStyle::smallSquare);
  setBordered(false);
  setWantsLayer(true);
  layer()->setBorderWidth(1);
  // Set without refresh(), since this runs inside the constructor, where a virtual updateLook
  // would not reach a style's override.
  flag_ = active;
  toolTipAlignment_ = 2;
  focusRing_ = NPMakeFocusRing();
}

void NPButton::installCell(std::shared_ptr<kit::ButtonCell> cell) {
  setCell(std::move(cell));
  // Applied after the swap so that the settings reach the new cell, not the replaced one.
  setButtonType(kit::ButtonType::momentaryChange);
  setBezelStyle(kit::BezelStyle::smallSquare);
  setBordered(false);
}

void NPButton::awakeFromNib() {
  // The font goes first because setAttributedTitleWithColor reads font() when a style restyles its
  // title during the refresh.
  setFont(NPIFont::medium14());
  refresh();
}

void NPButton::setEnabled(bool enabled) {
  kit::Button::setEnabled(enabled);
  if (enabled)
    flag_ &= ~disabled;
  else
    flag_ |= disabled;
  refresh();
}

void NPButton::setFlag(std::uint64_t flag) {
  flag_ = flag;
  refresh();
}

void NPButton::setFocusRing(std::shared_ptr<kit::Layer> ring) {
  // The old ring must leave the layer tree before the pointer is replaced, or it would stay
  // visible with nothing here left to remove it. A null ring is accepted; updateLook then skips
  // the ring.
  if (focusRing_ && focusRing_->superlayer()) focusRing_->removeFromSuperlayer();
  focusRing_ = std::move(ring);
  refresh();
}

// The order of the tests is the priority: active, hovered and pressed together (11) look pressed.
// Focus has no look of its own here; it shows only through the ring.
NPButton::Look NPButton::look() const {
  if (flag_ & disabled) return Look::disabled;
  if (flag_ & pressed) return Look::pressed;
  if (flag_ & hovered) return Look::hovered;
  if (flag_ & active) return Look::active;
  return Look::none;
}

const char* NPButton::stateName(std::uint64_t flag) {
  if (flag & disabled) return "Disabled";
  if (flag & pressed) return "Pressed";
  if (flag & hovered) return "Hovered";
  // Unlike look(), this names focus ahead of active: a flag of 17 logs "Focused" while the look is
  // active.
  if (flag & focused) return "Focused";
  if (flag & active) return "Active";
  return "Unknown Status";
}

void NPButton::refresh() {
  updateLook();
  setNeedsDisplay(true);
}

// --- Tooltip -------------------------------------------------------------------------------

void NPButton::setToolTip(std::optional<std::string> text) {
  if (!text) {
    closeToolTip();
    toolTip_.reset();
    return;
  }
  const std::string name = title();
  const std::optional<std::string> old = toolTip_;
  // With the title "Install" stored as tooltip, setting "Needs 2 GB" gives "Install", a line
  // break, then "Needs 2 GB".
  if (toolTip_ && *toolTip_ == name && *text != name)
    toolTip_ = name + "\n" + *text;
  else
    toolTip_ = std::move(text);
  // Layout passes set the same text again: only a new one is news.
  if (toolTip_ != old)
    accessibilityPostNotification(*this, kit::AccessibilityNotification::helpChanged);
}

bool NPButton::isToolTipPending() const {
  return timer_ && timer_->isValid();
}

void NPButton::startToolTipTimer() {
  // The button owns the timer, so a strong capture would let the timer keep the button alive in
  // turn.
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  timer_ = kit::Timer::timer(kToolTipDelay, false, [weak](kit::Timer&) {
    if (auto self = std::dynamic_pointer_cast<NPButton>(weak.lock())) self->popToolTip();
  });
  timer_->addToRunLoop(kit::RunLoopMode::defaultMode);
  timer_->addToRunLoop(kit::RunLoopMode::modalPanel);
}

void NPButton::stopToolTipTimer() {
  if (!timer_) return;
  if (timer_->isValid()) timer_->invalidate();
  timer_.reset();
}

bool NPButton::pointerIsOverButton() const {
  kit::Window* w = window();
  if (!w || !superview()) return false;
  const kit::Point inButton = convertPointFromView(w->mouseLocationOutsideOfEventStream(), nullptr);
  // hitTest takes a point in the superview's coordinates, so the window location is converted
  // twice.
  const kit::Point inParent = convertPointToView(inButton, superview());
  return const_cast<NPButton*>(this)->hitTest(inParent) == this;
}

void NPButton::popToolTip() {
  kit::Window* w = window();
  if (!w) return;
  // A different window number at this point means another window covers the button there, so no
  // tooltip is shown.
  if (kit::Window::windowNumberAtPoint(kit::Event::mouseLocation(), 0) != w->windowNumber()) return;
  if (!pointerIsOverButton()) return;
  if (hasPressed_ || shownToolTip_ || !toolTip_) return;
  auto tip = NPToolTip::initWithToolTip(*toolTip_, toolTipAlignment_);
  if (!tip) return;
  // The anchor is the button's centre, so the offset is half the height plus 2 points: 17 for a
  // button 30 points high.
  tip->setOffset(frame().height() / 2 + 2);
  const kit::Point centre{frame().midX(), frame().midY()};
  // frame() is in the superview's coordinates, hence the conversion from there;
  // pointerIsOverButton has already established that a superview exists.
  const kit::Point anchor = superview()->convertPointToView(centre, w->contentView().get());
  shownToolTip_ = tip;
  tip->displayToolTipInWindow(w, anchor);
}

void NPButton::closeToolTip() {
  if (!shownToolTip_) return;
  // The member is emptied before the tooltip is told to close, so a nested call returns at the
  // guard above, while the local pointer keeps the tooltip alive until the call ends.
  auto tip = std::move(shownToolTip_);
  shownToolTip_.reset();
  tip->closeToolTip(this);
}

// --- Drawing -------------------------------------------------------------------------------

void NPButton::setAttributedTitleWithColor(const kit::Color& color, bool underlined) {
  kit::ParagraphStyle paragraph;
  paragraph.alignment = kit::TextAlignment::center;
  paragraph.lineBreakMode = kit::LineBreakMode::byTruncatingTail;
  kit::TextAttributes attributes;
  attributes.foregroundColor = color;
  attributes.paragraphStyle = paragraph;
  attributes.font = font();
  kit::AttributedString styled(title(), attributes);
  // updateLook runs at every drawing, so a title that is already styled this way is not set again.
  if (!buttonCell().hasAttributedStringValue() || !(attributedTitle() == styled))
    setAttributedTitle(std::move(styled));
  underlined_ = underlined;
}

void NPButton::updateLook() {
  kit::Layer& l = *layer();
  l.setOpacity((flag_ & disabled) ? 0.4f : 1.0f);
  // The ring yields to pressing and hovering: active with focused (17) shows it, adding hovered
  // (19) hides it.
  const bool ring = (flag_ & focused) && !(flag_ & pressed) && !(flag_ & hovered);
  if (focusRing_) NPPlaceFocusRing(l, *focusRing_, ring, focusRingColor_, frame().size);
}

void NPButton::setLayerColors(std::optional<kit::Color> border,
                              std::optional<kit::Color> background) {
  layer()->setBorderColor(border);
  layer()->setBackgroundColor(background);
}

void NPButton::applyPlainLook(const PlainColors& colors) {
  const kit::Color clear = kit::Color::clearColor();
  bool underline = false;
  switch (look()) {
    case Look::disabled:
      setLayerColors(clear, clear);
      textColor_ = colors.disabled;
      break;
    case Look::pressed:
      setLayerColors(clear, clear);
      textColor_ = colors.pressed;
      break;
    case Look::hovered:
      setLayerColors(clear, clear);
      textColor_ = colors.hovered;
      underline = true;
      break;
    case Look::active:
      setLayerColors(clear, clear);
      textColor_ = colors.active;
      break;
    case Look::none:
      // The background and textColor_ stay as the previous state left them; the title is restyled
      // below only if a colour was set before.
      layer()->setBorderColor(clear);
      break;
  }
  if (textColor_) setAttributedTitleWithColor(*textColor_, underline);
  // The qualified name matters: a virtual call would go to the style's override and recurse
  // without end if that override is what called this method.
  NPButton::updateLook();
}

void NPButton::setFrame(const kit::Rect& frame) {
  kit::Button::setFrame(frame);
  // The ring is placed from the frame's size, so a ring already in the layer tree must be placed
  // again after a resize.
  if (focusRing_ && focusRing_->superlayer()) updateLook();
}

void NPButton::draw(const kit::Rect& dirtyRect, kit::GraphicsContext& context) {
  // Also picks up changes made without a refresh, such as setFocusRingColor.
  updateLook();
  kit::Button::draw(dirtyRect, context);
  NPLogVerbose("%@: %@", className(), stateName(flag_));
  if (underlined_ && textColor_) {
    // The line covers the bottom row of points of the bounds (y grows upwards here).
    kit::BezierPath line;
    // A stroke spreads evenly to both sides of its path, so at 0.5 with width 1 it fills 0 to 1
    // above the lower edge.
    line.moveTo({bounds().minX(), bounds().minY() + 0.5});
    line.lineTo({bounds().maxX(), bounds().minY() + 0.5});
    line.setLineWidth(1);
    context.setStrokeColor(*textColor_);
    context.stroke(line);
  }
}

// --- Events --------------------------------------------------------------------------------

void NPButton::updateTrackingAreas() {
  kit::Button::updateTrackingAreas();
  // The area is made from the bounds of the moment; without removing the old one, areas would pile
  // up with outdated rectangles.
  if (trackingArea_) removeTrackingArea(trackingArea_);
  trackingArea_ = std::make_shared<kit::TrackingArea>(bounds(), kTrackingOptions, weak_from_this());
  addTrackingArea(trackingArea_);
}

void NPButton::mouseEntered(const kit::Event&) {
  if (isEnabled()) {
    flag_ |= hovered;
    refresh();
  }
  // Outside the enabled check, so a disabled button shows its tooltip too. timer_ stays set after
  // firing, so a further entry starts no new delay until mouseExited has cleared it.
  if (toolTip_ && !timer_) startToolTipTimer();
}

void NPButton::mouseExited(const kit::Event&) {
  if (isEnabled()) {
    // Lets the next entry show a tooltip again. The pressed bit is left for mouseUp to clear.
    hasPressed_ = false;
    flag_ &= ~hovered;
    refresh();
  }
  closeToolTip();
  stopToolTipTimer();
}

void NPButton::mouseDown(const kit::Event&) {
  if (isEnabled()) {
    flag_ |= pressed;
    refresh();
    // The tooltip delay may still be running; this makes popToolTip give up when it fires.
    hasPressed_ = true;
  }
  closeToolTip();
}

void NPButton::mouseDragged(const kit::Event&) {
  // The press stays on the button until it is released; only the release decides the click.
}

void NPButton::mouseUp(const kit::Event& event) {
  if (isEnabled()) {
    // Hovered goes as well, so after a release the button does not look hovered until the pointer
    // enters again.
    flag_ &= ~(pressed | hovered);
    refresh();
    kit::View* hit = nullptr;
    if (kit::Window* w = window(); w && superview()) {
      const kit::Point inButton =
          convertPointFromView(w->mouseLocationOutsideOfEventStream(), nullptr);
      // The pointer's current location decides, not the event's; a release elsewhere clears the
      // bits but sends nothing.
      hit = hitTest(convertPointToView(inButton, superview()));
    }
    NPLogVerbose("%s hitTestView:%@ self:%@", NP_FUNCTION, describe(hit), describe(this));
    if (hit == this) {
      hasPressed_ = true;
      if (action()) {
        const double height = window() ? window()->frame().height() : 0;
        // Flips y to count from the top: in a window 400 points high, a click at y 150 is stored
        // as 250.
        mousePoint_ = {event.locationInWindow().x, height - event.locationInWindow().y};
        std::weak_ptr<kit::Responder> weak = weak_from_this();
        // If the button is destroyed before the queue gets to this block, no action is sent.
        dispatch::MainQueue::main().async([weak] {
          if (auto self = std::dynamic_pointer_cast<NPButton>(weak.lock())) self->sendAction();
        });
      }
    }
  }
  closeToolTip();
}

bool NPButton::becomeFirstResponder() {
  // Refusing here keeps a disabled button from gaining the focused bit.
  if (!isEnabled()) return false;
  kit::Button::becomeFirstResponder();
  flag_ |= focused;
  refresh();
  return true;
}

bool NPButton::resignFirstResponder() {
  kit::Button::resignFirstResponder();
  flag_ &= ~focused;
  refresh();
  return true;
}

void NPButton::viewWillMoveToWindow(kit::Window* window) {
  kit::Button::viewWillMoveToWindow(window);
  // Leaving the window resets the press state and the tooltip without waiting for an exit event. A
  // delay still running does no harm, as popToolTip returns when there is no window.
  if (!window) {
    hasPressed_ = false;
    closeToolTip();
  }
}
