/*
 * Splits the dot's look in two: refresh() puts the focus ring on the layer at once and asks for a
 * redraw, and draw() picks the image just before the toolkit paints. Setters, pointer events and
 * focus changes record their new value and call refresh(). The pointer events come from a tracking
 * area that updateTrackingAreas() replaces whenever the toolkit calls it.
 */
#include "Core/View/NPDotButton.h"

#include "Core/View/NPButton.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/TrackingArea.h"

NPDotButton::NPDotButton(const kit::Rect& frame) : kit::Button(frame) {
  setUp();
}

NPDotButton::NPDotButton(const NPCoder& coder) : kit::Button(coder.frame) {
  setUp();
}

NPDotButton::~NPDotButton() {
  NPLogVerbose("%s", NP_FUNCTION);
}

void NPDotButton::setUp() {
  setButtonType(kit::ButtonType::momentaryChange);
  setBordered(false);
  setFocusRingType(kit::FocusRingType::none);
  // Has to precede refresh(), which dereferences layer().
  setWantsLayer(true);
  activeImage_ = kit::Image::imageNamed("pagination_dot_active");
  inactiveImage_ = kit::Image::imageNamed("pagination_dot_inactive");
  hoverImage_ = kit::Image::imageNamed("pagination_dot_hover");
  refresh();
}

void NPDotButton::setActived(bool actived) {
  actived_ = actived;
  refresh();
}

void NPDotButton::setActiveImage(ImagePtr image) {
  activeImage_ = std::move(image);
  refresh();
}

void NPDotButton::setInactiveImage(ImagePtr image) {
  inactiveImage_ = std::move(image);
  refresh();
}

void NPDotButton::setHoverImage(ImagePtr image) {
  hoverImage_ = std::move(image);
  refresh();
}

void NPDotButton::refresh() {
  // The ring is the layer's border, which the window paints before the dot draws: apply it now.
  kit::Layer& l = *layer();
  if (focused_) {
    // Half the width rounds a square dot into a full circle: a 10-point dot gets a radius of 5.
    l.setCornerRadius(frame().width() / 2);
    l.setBorderColor(kit::Color::redColor());
    l.setBorderWidth(2);
  } else {
    // Clearing the colour is enough to hide the ring; width and radius may stay, since focus sets
    // them again.
    l.setBorderColor(kit::Color::clearColor());
  }
  setNeedsDisplay(true);
}

void NPDotButton::updateTrackingAreas() {
  kit::Button::updateTrackingAreas();
  // The area is built from the bounds of the moment, so the old one is removed first; otherwise
  // both would report the pointer.
  if (trackingArea_) removeTrackingArea(trackingArea_);
  trackingArea_ =
      std::make_shared<kit::TrackingArea>(bounds(), NPButton::kTrackingOptions, weak_from_this());
  addTrackingArea(trackingArea_);
}

void NPDotButton::mouseEntered(const kit::Event&) {
  mouseInside_ = true;
  refresh();
}

void NPDotButton::mouseExited(const kit::Event&) {
  mouseInside_ = false;
  refresh();
}

bool NPDotButton::becomeFirstResponder() {
  // A disabled dot refuses the focus and leaves its state untouched, so it never gains the ring
  // this way.
  if (!isEnabled()) return false;
  focused_ = true;
  refresh();
  return true;
}

bool NPDotButton::resignFirstResponder() {
  focused_ = false;
  refresh();
  return true;
}

void NPDotButton::draw(const kit::Rect& dirtyRect, kit::GraphicsContext& context) {
  // The current page wins over the pointer: an actived dot keeps its active image even while
  // hovered.
  const ImagePtr& shown = actived_ ? activeImage_ : mouseInside_ ? hoverImage_ : inactiveImage_;
  if (image() != shown) setImage(shown);
  kit::Button::draw(dirtyRect, context);
}
