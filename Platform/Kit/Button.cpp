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
  if (tracking_) highlight(pointInside(event));
}

void Button::mouseUp(const Event& event) {
  if (!tracking_) return;
  tracking_ = false;
  highlight(false);
  if (pointInside(event)) performClick();
}

void Button::keyDown(const Event& event) {
  if (event.keyCode() == KeyCode::space && isEnabled()) {
    performClick();
    return;
  }
  Control::keyDown(event);
}

bool Button::becomeFirstResponder() {
  setNeedsDisplay(true);
  return true;
}

bool Button::resignFirstResponder() {
  setNeedsDisplay(true);
  return true;
}

}  // namespace kit
