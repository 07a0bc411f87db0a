#include "Platform/Kit/Button.h"

#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/Event.h"
#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Window.h"

namespace kit {

Button::Button(const Rect& frame) : Control(frame, std::make_shared<ButtonCell>()) {}

void Button::setFocusRingType(FocusRingType t) {
  focusRingType_ = t;
  setNeedsDisplay(true);
}

void Button::performClick() {
  if (!isEnabled()) return;
  // The state flips before the action is sent, so the action's receiver reads the new value.
  if (buttonCell().togglesState()) setState(!state());
  sendAction();
}

void Button::draw(const Rect& dirtyRect, GraphicsContext& context) {
  Control::draw(dirtyRect, context);
  if (focusRingType_ == FocusRingType::none || !window() || !window()->isKeyWindow() ||
      window()->firstResponder() != this)
    return;
  BezierPath ring = BezierPath::roundedRect(bounds().insetBy(1, 1), 4, 4);
  ring.setLineWidth(2);
  context.setStrokeColor(Color::keyboardFocusIndicator());
  context.stroke(ring);
}

bool Button::pointInside(const Event& event) const {
  return bounds().contains(convertPointFromView(event.locationInWindow(), nullptr));
}

void Button::mouseDown(const Event&) {
  if (!isEnabled()) return;
  tracking_ = true;
  highlight(true);
}

void Button::mouseDragged(const Event& event) {
  // Tracking goes on outside the button, so dragging back in highlights it again.
  if (tracking_) highlight(pointInside(event));
}

void Button::mouseUp(const Event& event) {
  if (!tracking_) return;
  // Tracking and highlight are reset before the click, so the action already finds the button
  // released. performClick checks isEnabled again, so a button disabled during the press sends
  // nothing.
  tracking_ = false;
  highlight(false);
  if (pointInside(event)) performClick();
}

bool Button::performKeyEquivalent(const Event& event) {
  if (keyEquivalent_.empty() || event.type() != EventType::keyDown) return false;
  if (event.modifierFlags() & (ModifierFlag::command | ModifierFlag::control | ModifierFlag::option))
    return false;
  const unsigned short key = event.keyCode();
  const bool matches = keyEquivalent_ == "\r"
                           ? key == KeyCode::returnKey || key == KeyCode::keypadEnter
                           : keyEquivalent_ == "\x1b" && key == KeyCode::escape;
  if (!matches || !isEnabled() || isHiddenOrHasHiddenAncestor()) return false;
  performClick();
  return true;
}

void Button::keyDown(const Event& event) {
  if (event.keyCode() == KeyCode::space && isEnabled()) {
    performClick();
    return;
  }
  Control::keyDown(event);
}

bool Button::becomeFirstResponder() {
  // The ring depends on who is first responder, so gaining or losing the focus needs a redraw.
  setNeedsDisplay(true);
  return true;
}

bool Button::resignFirstResponder() {
  setNeedsDisplay(true);
  return true;
}

AccessibilityRole Button::defaultAccessibilityRole() const {
  switch (buttonType()) {
    case ButtonType::switchButton:
    case ButtonType::toggle:
    case ButtonType::pushOnPushOff:
    case ButtonType::onOff:
      return AccessibilityRole::checkBox;
    default:
      return AccessibilityRole::button;
  }
}

std::optional<bool> Button::isAccessibilityChecked() const {
  // An empty answer means there is no checked state at all, as opposed to false for unchecked.
  if (accessibilityRole() != AccessibilityRole::checkBox) return std::nullopt;
  return state();
}

std::vector<AccessibilityAction> Button::accessibilityActions() const {
  std::vector<AccessibilityAction> actions{accessibilityRole() == AccessibilityRole::checkBox
                                               ? AccessibilityAction::toggle
                                               : AccessibilityAction::press};
  if (acceptsFirstResponder()) actions.push_back(AccessibilityAction::setFocus);
  return actions;
}

bool Button::accessibilityPerformAction(AccessibilityAction action) {
  if (action == AccessibilityAction::setFocus) return Control::accessibilityPerformAction(action);
  if (!isEnabled() || isHidden() || !isAccessibilityReachable(*this)) return false;
  // Both actions are accepted whatever the role, since each is simply a click.
  if (action != AccessibilityAction::press && action != AccessibilityAction::toggle) return false;
  performClick();
  return true;
}

}  // namespace kit
