#include "Core/View/NPPrimaryButton.h"

#include "Core/View/NPButtonColors.h"
#include "Core/View/NPIFont.h"
#include "Core/View/NPPrimaryButtonCell.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Layer.h"

using namespace NPButtonColors;

NPPrimaryButton::NPPrimaryButton(const kit::Rect& frame) : NPButton(frame) {
  setUp();
}

NPPrimaryButton::NPPrimaryButton(const NPCoder& coder) : NPButton(coder) {
  setUp();
}

NPPrimaryButton::~NPPrimaryButton() {
  NPLogVerbose("%s", NP_FUNCTION);
}

void NPPrimaryButton::setUp() {
  installCell(std::make_shared<NPPrimaryButtonCell>());
  setFont(NPIFont::medium14());
  setTextColor(NPButtonColors::white());
  layer()->setMasksToBounds(false);
  updateLook();
}

void NPPrimaryButton::awakeFromNib() {
  NPButton::awakeFromNib();
  setFont(NPIFont::medium14());
  refresh();
}

void NPPrimaryButton::updateLook() {
  switch (look()) {
    case Look::disabled:
      // Same blue and white as the active state; only the opacity set further down makes it look
      // disabled.
      setLayerColors(blue(), blue());
      setTextColor(kit::Color{1, 1, 1, 1});
      break;
    case Look::pressed:
      setLayerColors(darkBlue(), darkBlue());
      setTextColor(white());
      break;
    case Look::hovered:
      setLayerColors(brightBlue(), brightBlue());
      setTextColor(white());
      break;
    case Look::active:
      setLayerColors(blue(), blue());
      setTextColor(white());
      break;
    case Look::none:
      break;
  }
  // Follows the switch because it reads the title colour chosen there.
  if (textColor()) setAttributedTitleWithColor(*textColor(), false);
  NPButton::updateLook();
  kit::Layer& l = *layer();
  l.setCornerRadius(4);
  // After the base call, so 0.3 replaces the opacity NPButton gives a disabled button.
  if (flag() & NPButtonState::disabled) l.setOpacity(0.3f);
  l.setMasksToBounds(false);
}
