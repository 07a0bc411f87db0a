#include "Core/View/NPSupportButton.h"

#include "Core/View/NPButtonCell.h"
#include "Core/View/NPButtonColors.h"
#include "Core/View/NPIFont.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Layer.h"

using namespace NPButtonColors;

NPSupportButton::NPSupportButton(const kit::Rect& frame) : NPButton(frame) {
  setUp();
}

NPSupportButton::NPSupportButton(const NPCoder& coder) : NPButton(coder) {
  setUp();
}

NPSupportButton::~NPSupportButton() {
  NPLogVerbose("%s", NP_FUNCTION);
}

void NPSupportButton::setUp() {
  setFont(NPIFont::regular16());
  setTextColor(NPButtonColors::ink());
  layer()->setMasksToBounds(false);
  updateLook();
}

void NPSupportButton::awakeFromNib() {
  NPButton::awakeFromNib();
  setFont(NPIFont::regular16());
  refresh();
}

void NPSupportButton::updateLook() {
  // Only pressed, hovered and active decide: a disabled support button keeps its other look.
  const auto f = flag();
  // Bits can be set together, so the order decides: pressed wins over hovered, and hovered over
  // active. With none of them set, the colours stay as they were.
  if (f & NPButtonState::pressed)
    setLayerColors(darkBlue(), blue(0.3));
  else if (f & NPButtonState::hovered)
    setLayerColors(blue(0.3), blue(0.3));
  else if (f & NPButtonState::active)
    setLayerColors(kit::Color{1, 1, 1, 1}, kit::Color{1, 1, 1, 1});
  if (textColor()) setAttributedTitleWithColor(*textColor(), false);
  NPButton::updateLook();
  kit::Layer& l = *layer();
  l.setCornerRadius(4);
  // A clipped layer would cut off the shadow, which lies outside its bounds.
  l.setMasksToBounds(false);
  l.setShadowOffset({0, 2});
  l.setShadowRadius(8);
  l.setShadowColor(shadowLilac());
  l.setShadowOpacity(0.8f);
}
