/*
 * Swallows presses by overriding mouseDown with an empty body, and reports a click on release if a
 * handler is set.
 */
#include "Installer/NPIPopupMaskView.h"

#include "Platform/Kit/Layer.h"

NPIPopupMaskView::NPIPopupMaskView(const kit::Rect& frame) : View(frame) {
  setWantsLayer(true);
  layer()->setBackgroundColor(kit::Color{0, 0, 0, kDimming});
}

void NPIPopupMaskView::mouseDown(const kit::Event&) {}

void NPIPopupMaskView::mouseUp(const kit::Event&) {
  if (clickHandler_) clickHandler_(*this);
}
