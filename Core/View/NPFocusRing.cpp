/*
 * Builds the ring layer and attaches, places or detaches it as the control's focus changes.
 */
#include "Core/View/NPFocusRing.h"

#include "Platform/Kit/Layer.h"

std::shared_ptr<kit::Layer> NPMakeFocusRing() {
  auto ring = std::make_shared<kit::Layer>();
  ring->setBackgroundColor(kit::Color::clearColor());
  ring->setBorderWidth(2);
  ring->setBorderColor(kit::Color{1, 0, 0, 1});
  return ring;
}

void NPPlaceFocusRing(kit::Layer& host, kit::Layer& ring, bool shown,
                      const std::optional<kit::Color>& fill, kit::Size controlSize) {
  if (!shown) {
    if (ring.superlayer()) ring.removeFromSuperlayer();
    return;
  }
  host.setMasksToBounds(false);
  // The fill is taken only on attaching; radius and frame below are renewed on each call, so the
  // ring follows a resized control.
  if (ring.superlayer() != &host) {
    ring.setBorderWidth(2);
    ring.setBackgroundColor(fill);
    host.addSublayer(ring.shared_from_this());
  }
  ring.setCornerRadius(4);
  // A 120 by 36 control gets a 124 by 40 ring at (-2, -2).
  ring.setFrame(kit::Rect(-2, -2, controlSize.width + 4, controlSize.height + 4));
}
