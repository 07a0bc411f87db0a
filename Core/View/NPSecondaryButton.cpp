#include "Core/View/NPSecondaryButton.h"

#include "Core/View/NPButtonColors.h"
#include "Core/View/NPIFont.h"
#include "Core/View/NPPrimaryButtonCell.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Layer.h"

using namespace NPButtonColors;

NPSecondaryButton::NPSecondaryButton(const kit::Rect& frame) : NPButton(frame) {
  setUp();
}

NPSecondaryButton::NPSecondaryButton(const NPCoder& coder) : NPButton(coder) {
  setUp();
}

NPSecondaryButton::~NPSecondaryButton() {
  NPLogVerbose("%s", NP_FUNCTION);
}

void NPSecondaryButton::setUp() {
  installCell(std::make_shared<NPSecondaryButtonCell>());
  setFont(NPIFont::medium14());
  setTextColor(NPButtonColors::blue());
  updateLook();
}

void NPSecondaryButton::awakeFromNib() {
  NPButton::awakeFromNib();
  setFont(NPIFont::medium14());
  refresh();
}

void NPSecondaryButton::updateLook() {
  // Also the width for Look::none, which otherwise keeps the colours set before; only the pressed
  // look widens it.
  double borderWidth = 1;
  switch (look()) {
    case Look::disabled:
      // Plain black border and title on white; the 0.27 opacity below turns them grey.
      setLayerColors(kit::Color{0, 0, 0, 1}, white());
      setTextColor(kit::Color{0, 0, 0, 1});
      break;
    case Look::pressed:
      setLayerColors(darkBlue(), blue(0.3));
      setTextColor(blue());
      borderWidth = 2;
      break;
    case Look::hovered:
      setLayerColors(blue(), blue(0.12));
      setTextColor(blue());
      break;
    case Look::active:
      setLayerColors(blue(), white());
      setTextColor(blue());
      break;
    case Look::none:
      break;
  }
  if (textColor()) setAttributedTitleWithColor(*textColor(), false);
  // Comes before the layer values below so that they have the last word, above all the disabled
  // opacity.
  NPButton::updateLook();
  kit::Layer& l = *layer();
  l.setBorderWidth(borderWidth);
  l.setCornerRadius(4);
  if (flag() & NPButtonState::disabled) l.setOpacity(0.27f);
  l.setMasksToBounds(false);
}
