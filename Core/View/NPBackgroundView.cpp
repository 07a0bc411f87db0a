/*
 * Keeps the fill colour in a member and copies it to the backing layer, in both constructors and
 * in the setter.
 */
#include "Core/View/NPBackgroundView.h"

#include "Platform/Kit/Layer.h"

NPBackgroundView::NPBackgroundView(const kit::Rect& frame) : View(frame) {
  // Comes first because the colour below is set on the layer this asks for.
  setWantsLayer(true);
  backgroundColor_ = kit::Color::clearColor();
  layer()->setBackgroundColor(backgroundColor_);
}

NPBackgroundView::NPBackgroundView(const NPCoder& coder) : View(coder.frame) {
  setWantsLayer(true);
  backgroundColor_ = kit::Color{233 / 255.0, 233 / 255.0, 233 / 255.0, 1};
  layer()->setBackgroundColor(backgroundColor_);
}

void NPBackgroundView::setBackgroundColor(const kit::Color& color) {
  if (color == backgroundColor_) return;
  backgroundColor_ = color;
  layer()->setBackgroundColor(color);
  setNeedsDisplay(true);
}
